// Places a capture track's sound buffers on the recording's time line by
// their time stamps. Positions count frames at the buffers' rate on the
// track's clock; the recording's 0 lies at the origin the session chose.
//
// The sound follows the rule the pictures follow (they are placed by their
// stamps, hold the last picture through a gap and refuse one stamped before
// the last picture written), so that the sound at any moment of the file is
// the sound captured with the picture shown then, also when the tracks'
// clock steps:
// - a buffer stamped after the end of the sound laid so far (a gap: the
//   track paused, its stamp came late, or the clock stepped forward) is
//   preceded by silence up to its stamp;
// - a buffer stamped before that end (an overlap) takes back gap silence
//   that late stamps (late by up to kJitterSeconds) added, as far as it
//   overlaps, so that stamps which wobble around the sound's true place
//   keep it there; what is left of that silence moves along to the next
//   gap, so that it all lies at the latest one. An overlap of up to
//   kJitterSeconds beyond that silence is jitter too: the buffer is laid
//   whole after the end (dropping a few frames would be a click);
// - a larger overlap is the clock stepping back: the buffer's frames
//   stamped before the end are left out, and so are those of the buffers
//   after it until their stamps pass the end.
// The first buffer begins with silence from the origin to its stamp, or
// loses its frames stamped before the origin; one whose stamp lies more
// than SessionOrigin::kOtherClockSeconds from the origin runs on another
// clock and begins the sound as it is.
#ifndef RECORDING_SRC_SOUND_PLACEMENT_H_
#define RECORDING_SRC_SOUND_PLACEMENT_H_

#include <stdint.h>

class SoundPlacement {
 public:
  // The pictures take a stamp up to half a slot early as their own by
  // rounding, so at 30 fps a step back of this much does not show in them;
  // laid this much late, the sound stays within a frame of the pictures at
  // the highest frame rate a session records (60).
  static constexpr double kJitterSeconds = 1.0 / 60;

  // What to do with one buffer, in this order: take `takeBack` frames of
  // gap silence out again, the latest first; add `lead` frames of silence
  // before the sound's first buffer, or `silence` frames of gap silence;
  // leave out the buffer's first `skip` frames; add the rest of the buffer.
  struct Step {
    int64_t lead = 0;
    int64_t silence = 0;
    int64_t takeBack = 0;
    int64_t skip = 0;
  };

  // `origin`: the recording's 0 in seconds on the track's clock.
  explicit SoundPlacement(double origin) : origin_(origin) {}

  // The buffer of `frames` frames at `rate` Hz stamped `seconds`; of the
  // gap silence laid before, `takeable` frames can still be taken back
  // (what has gone to the writer cannot).
  Step Place(double seconds, int64_t rate, int64_t frames, int64_t takeable);

 private:
  const double origin_;
  int64_t rate_ = 0;
  int64_t end_ = -1;          // where the next buffer is due; -1 until a frame is laid
  int64_t credit_ = 0;        // gap silence not taken back yet, up to the jitter
  bool steppedBack_ = false;  // the stamps lie behind the end since the clock stepped back
};

#endif  // RECORDING_SRC_SOUND_PLACEMENT_H_
