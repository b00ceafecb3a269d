/*
 * Turns times and rates into whole frame numbers, flooring only after adding a slack scaled to the
 * value, so a product rounded just below a whole number still counts.
 */
#include "frame_at.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRoundingShare = 1e-12;

}  // namespace

double Slack(double value) { return kRoundingShare * std::max(1.0, std::fabs(value)); }

double WholePart(double value) { return std::floor(value + Slack(value)); }

int32_t FrameAt(double seconds, double fps) {
  const double frame = WholePart(seconds * fps);
  if (!(frame > 0)) return 0;
  return frame >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(frame);
}
