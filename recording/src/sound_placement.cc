#include "sound_placement.h"

#include <algorithm>
#include <cmath>

namespace {

// Stamps beyond this (about 30 years) are clamped, so that positions in
// frames stay far inside 64 bits at any rate.
constexpr double kLargestSeconds = 1e9;

int64_t FramesAt(double seconds, int64_t rate) {
  return std::llround(std::clamp(seconds, -kLargestSeconds, kLargestSeconds) * double(rate));
}

}  // namespace

SoundPlacement::Step SoundPlacement::Place(double seconds, int64_t rate, int64_t frames) {
  Step step;
  if (rate <= 0 || frames <= 0) return step;
  if (end_ >= 0 && rate != rate_) {
    // The same clock counted at another rate.
    end_ = int64_t(double(end_) * double(rate) / double(rate_));
    credit_ = int64_t(double(credit_) * double(rate) / double(rate_));
  }
  rate_ = rate;
  const int64_t at = FramesAt(seconds, rate);
  const int64_t jump = kJumpSeconds * rate;
  if (end_ < 0) {
    int64_t lead = at - FramesAt(origin_, rate);
    if (lead > jump || lead < -jump) lead = 0;  // stamps of another clock: laid at the start
    if (lead >= 0) {
      step.lead = lead;
      end_ = at + frames;
    } else {
      step.skip = std::min(-lead, frames);
      if (step.skip < frames) end_ = at + frames;
    }
    return step;
  }
  int64_t gap = at - end_;
  if (gap > jump || gap < -jump) {
    // A new run of the track's clock, laid at the end of the sound.
    end_ = at;
    gap = 0;
    credit_ = 0;
  }
  if (gap > 0) {
    step.silence = gap;
    credit_ += gap;
    end_ = at + frames;
  } else {
    step.takeBack = std::min({-gap, credit_, frames});
    credit_ -= step.takeBack;
    end_ += frames - step.takeBack;
  }
  return step;
}
