// Gathers a capture track's sound, as SoundPlacement lays it out, into
// blocks for the audio writer. Sound (interleaved 16-bit) and silence go
// into an accumulator of float channels, which is handed to the writer when
// the next buffer would not fit or when what was gathered has waited
// kWaitSeconds (on the module's clock), so that a killed session loses
// little. Gap silence is remembered, so that a buffer stamped a little early
// can take it back out. The sound is faded in from its first frame, and
// out over its last kFadeFrames frames by Finish.
//
// A hand-over before the end keeps back what is still needed, when there is
// room for it: the last kFadeFrames frames, for the fade at the end, and
// the latest gap silence with the sound after it, for an overlap that comes
// next, as long as that tail is no longer than a quarter of the capacity
// (silence further back is no longer taken back).
//
// Not thread-safe: its owner serialises the calls.
#ifndef RECORDING_SRC_SOUND_GATHERER_H_
#define RECORDING_SRC_SOUND_GATHERER_H_

#include <stdint.h>

#include <vector>

#include <boost/shared_ptr.hpp>

#include "accumulating_audio_buffer.h"
#include "module/error_code.h"
#include "writer_interfaces.h"

class SoundGatherer {
 public:
  static constexpr int kFadeFrames = 256;
  // How long gathered sound waits for more before it goes to the writer.
  static constexpr double kWaitSeconds = 0.25;

  // Sound of `channels` channels (1 or 2; another count takes no sound), in
  // blocks of up to `capacity` frames, for `writer`.
  SoundGatherer(int capacity, int channels, const boost::shared_ptr<AudioWriterInterface>& writer);
  SoundGatherer(const SoundGatherer&) = delete;
  SoundGatherer& operator=(const SoundGatherer&) = delete;

  // Each of these returns the first failure of the hand-overs it made.
  // `frames` of interleaved 16-bit sound of `sourceChannels` channels (mono
  // goes to both of stereo, stereo is mixed into mono); a buffer that fits
  // goes to the writer in one block.
  Result AddSound(const short* samples, int64_t frames, int sourceChannels);
  // `frames` of silence; `gap` silence may be taken back later.
  Result AddSilence(int64_t frames, bool gap);
  // Hands over what has waited kWaitSeconds.
  Result HandOverIfWaited();
  // At the end: hands over all that is left, its last frames faded out.
  Result Finish();

  // Takes up to `frames` of gap silence out again, the latest first (the
  // sound gathered after it moves up); returns the frames taken.
  int64_t TakeBack(int64_t frames);
  // The gap silence TakeBack can still take.
  int64_t takeable() const;

 private:
  // Gap silence in the accumulator.
  struct SilenceRun {
    int at;
    int frames;
  };

  // Appends silence (`samples` null) or sound.
  Result Gather(const short* samples, int64_t frames, int sourceChannels, bool gap);
  // Where a hand-over that must leave room for `room` frames stops: what
  // lies after it is kept back.
  int KeepFrom(int room) const;
  // Writes the accumulator's frames before `keepFrom` (faded in when the
  // sound begins among them) and moves the rest to its front.
  Result HandOver(int keepFrom);

  AccumulatingAudioBuffer accumulator;
  boost::shared_ptr<AudioWriterInterface> writer;
  std::vector<SilenceRun> silenceRuns;
  int fadeInFrom = -1;  // where the sound begins, until it is faded in
  bool soundBegun = false;
  double waitingSince = -1.0;  // when the oldest frame not kept back came (TimerX::ticks)
};

#endif  // RECORDING_SRC_SOUND_GATHERER_H_
