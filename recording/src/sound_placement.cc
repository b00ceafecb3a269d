#include "sound_placement.h"

#include <algorithm>
#include <cmath>

#include "session_origin.h"

namespace {

// Stamps beyond this (about 30 years) are clamped, so that positions in
// frames stay far inside 64 bits at any rate.
constexpr double kLargestSeconds = 1e9;

int64_t FramesAt(double seconds, int64_t rate) {
  return std::llround(std::clamp(seconds, -kLargestSeconds, kLargestSeconds) * double(rate));
}

}  // namespace

SoundPlacement::Step SoundPlacement::Place(double seconds, int64_t rate, int64_t frames,
                                           int64_t takeable) {
  Step step;
  if (rate <= 0 || frames <= 0) return step;
  if (end_ >= 0 && rate != rate_) {
    // The same clock counted at another rate.
    end_ = int64_t(double(end_) * double(rate) / double(rate_));
    credit_ = int64_t(double(credit_) * double(rate) / double(rate_));
  }
  rate_ = rate;
  const int64_t at = FramesAt(seconds, rate);
  if (end_ < 0) {
    int64_t lead = at - FramesAt(origin_, rate);
    const int64_t otherClock = FramesAt(SessionOrigin::kOtherClockSeconds, rate);
    if (lead > otherClock || lead < -otherClock) lead = 0;  // laid at the start as it is
    if (lead >= 0) {
      step.lead = lead;
      end_ = at + frames;
    } else {
      step.skip = std::min(-lead, frames);
      if (step.skip < frames) end_ = at + frames;
    }
    return step;
  }
  const int64_t jitter = FramesAt(kJitterSeconds, rate);
  const int64_t overlap = end_ - at;
  credit_ = std::min(credit_, std::max<int64_t>(takeable, 0));
  if (overlap <= 0) {
    // In place, or a gap: silence up to the stamp, as the pictures hold
    // their last picture. Silence that jittered stamps added and no overlap
    // has taken back moves along with a new gap, so that what can still be
    // taken back always lies at the latest gap (a gatherer keeps that back
    // from the writer). A gap longer than jitter is a pause or a step: its
    // silence stays.
    if (overlap < 0) {
      const int64_t gap = -overlap;
      step.takeBack = credit_;
      step.silence = credit_ + gap;
      credit_ = gap <= jitter ? std::min(step.silence, jitter) : 0;
    }
    end_ = at + frames;
    steppedBack_ = false;
    return step;
  }
  if (!steppedBack_ && overlap <= credit_ + jitter) {
    step.takeBack = std::min({overlap, credit_, frames});
    credit_ -= step.takeBack;
    end_ += frames - step.takeBack;
    return step;
  }
  // What lies behind the sound laid is left out, as a picture stamped
  // before the last one written is refused.
  step.skip = std::min(overlap, frames);
  credit_ = 0;
  steppedBack_ = step.skip == frames;
  end_ += frames - step.skip;
  return step;
}
