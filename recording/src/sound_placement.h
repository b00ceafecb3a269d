// Places a capture track's sound buffers on the recording's time line by
// their time stamps. Positions count frames at the buffers' rate on the
// track's clock; the recording's 0 lies at the origin the session chose.
//
// The sound is laid end to end; a buffer stamped after the end of what was
// laid (a gap: the track paused, or its stamp came late) is preceded by
// silence up to its stamp. One stamped before that end (an overlap) takes
// back silence that earlier gaps added, as far as it overlaps, so stamps
// that wobble around the sound's true place stay in step with it; beyond
// that silence the overlap is laid whole, and the end of what was laid
// stays where it was (it never moves back behind the sound already laid).
// A buffer more than kJumpSeconds off the end starts a new run of the
// track's clock: it is laid at the end, nothing filled or taken back. The
// first buffer begins with silence from the origin to its stamp, or loses
// its frames stamped before the origin.
#ifndef RECORDING_SRC_SOUND_PLACEMENT_H_
#define RECORDING_SRC_SOUND_PLACEMENT_H_

#include <stdint.h>

class SoundPlacement {
 public:
  static constexpr int kJumpSeconds = 10;

  // What to do with one buffer, in this order: add `lead` frames of
  // silence before the sound's first buffer, or `silence` frames for a gap;
  // take `takeBack` frames of gap silence out again (what of it has left
  // already is taken from the buffer's head instead); leave out the
  // buffer's first `skip` frames; add the rest of the buffer.
  struct Step {
    int64_t lead = 0;
    int64_t silence = 0;
    int64_t takeBack = 0;
    int64_t skip = 0;
  };

  // `origin`: the recording's 0 in seconds on the track's clock.
  explicit SoundPlacement(double origin) : origin_(origin) {}

  // The buffer of `frames` frames at `rate` Hz stamped `seconds`.
  Step Place(double seconds, int64_t rate, int64_t frames);

 private:
  const double origin_;
  int64_t rate_ = 0;
  int64_t end_ = -1;    // where the next buffer is due; -1 until a frame is laid
  int64_t credit_ = 0;  // gap silence not taken back yet
};

#endif  // RECORDING_SRC_SOUND_PLACEMENT_H_
