// Where a capture track's sound buffers go on the recording's time line, by
// their stamps: what each buffer is preceded by, takes back or leaves out,
// when the stamps wobble, pause, or step with the tracks' clock.
#include "sound_placement.h"

#include <stdint.h>

#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The default for `takeable`, so only the cases that set it limit a take-back by what the gatherer
// still holds.
constexpr int64_t kAll = std::numeric_limits<int64_t>::max();

struct Buffer {
  double seconds;
  // The length at the rate given to PlaceAll; at 1000 Hz, 100 frames span 0.1 s, so buffers laid
  // end to end have stamps 0.1 apart.
  int64_t frames;
  int64_t takeable = kAll;  // gap silence still there to take back
};

// The four counts of a SoundPlacement::Step, held here so a whole case's results compare with one
// EXPECT_EQ and print readably when they differ.
struct Placed {
  int64_t lead, silence, takeBack, skip;
  bool operator==(const Placed& o) const {
    return lead == o.lead && silence == o.silence && takeBack == o.takeBack && skip == o.skip;
  }
};

std::ostream& operator<<(std::ostream& out, const Placed& p) {
  return out << "{" << p.lead << ", " << p.silence << ", " << p.takeBack << ", " << p.skip << "}";
}

// Uses a fresh placement for each call, so where the sound laid ends and any silence not yet taken
// back carry from buffer to buffer only within one case.
std::vector<Placed> PlaceAll(double origin, int64_t rate, const std::vector<Buffer>& buffers) {
  SoundPlacement placement(origin);
  std::vector<Placed> placed;
  for (const Buffer& b : buffers) {
    const SoundPlacement::Step step = placement.Place(b.seconds, rate, b.frames, b.takeable);
    placed.push_back({step.lead, step.silence, step.takeBack, step.skip});
  }
  return placed;
}

// Each expected count is a frame position at 1000 Hz. In the pause case the first buffer ends at
// frame 100 and the next is stamped at 500, so 400 frames of silence come before it. A stamp of
// 0.103 s adds 3 frames of silence. The following buffer, stamped 0.2 s, starts 3 frames before
// the sound laid ends at 203, so those 3 frames are taken back.
TEST(SoundPlacementTest, BuffersGoWhereTheirStampsSay) {
  // At 1000 Hz the jitter laid whole is 17 frames.
  const struct {
    const char* name;
    // The recording's 0 on the stamps' clock. With an origin of 1.0, a first stamp of 1.25 s leads
    // with 250 frames of silence. A buffer stamped 0.85 s lies wholly before the origin, so all
    // 100 of its frames are skipped. The next, at 0.95 s, loses the 50 frames before 1.0.
    double origin;
    std::vector<Buffer> buffers;
    std::vector<Placed> placed;
  } cases[] = {
      {"end to end",
       5.0,
       {{5.0, 100}, {5.1, 100}, {5.2, 100}},
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {"a pause is filled", 0.0, {{0.0, 100}, {0.5, 100}}, {{0, 0, 0, 0}, {0, 400, 0, 0}}},
      {"a late stamp's silence is taken back by the overlap after it",
       0.0,
       {{0.0, 100}, {0.103, 100}, {0.2, 100}, {0.3, 100}},
       {{0, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 0}}},
      {"an early stamp within the jitter is laid whole and the end stays",
       0.0,
       {{0.0, 100}, {0.097, 100}, {0.2, 100}, {0.283, 100}},
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {"no more is taken back than earlier gaps added",
       0.0,
       {{0.0, 100}, {0.102, 100}, {0.195, 100}, {0.297, 100}},
       {{0, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 0}}},
      {"silence not taken back moves along to the next gap",
       0.0,
       {{0.0, 100}, {0.103, 100}, {0.201, 100}, {0.305, 100}, {0.404, 100}},
       {{0, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 2, 0}, {0, 5, 1, 0}, {0, 0, 1, 0}}},
      {"silence that went to the writer is not taken back: the buffer is laid whole",
       0.0,
       {{0.0, 100}, {0.103, 100}, {0.2, 100, 1}, {0.3, 100}},
       {{0, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}}},
      {"a stamp earlier than the jitter leaves out what lies behind the sound laid",
       0.0,
       {{0.0, 100}, {0.05, 100}, {0.15, 100}},
       {{0, 0, 0, 0}, {0, 0, 0, 50}, {0, 0, 0, 0}}},
      {"a step forward is silence, and stays silence",
       0.0,
       {{0.0, 100}, {20.1, 100}, {20.19, 100}, {19.6, 100}},
       {{0, 0, 0, 0}, {0, 20000, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 100}}},
      {"a step back is left out until the stamps pass the end of the sound laid",
       0.0,
       {{0.0, 100},
        {0.1, 100},
        {0.2, 100},
        {-0.205, 100},
        {0.195, 100},
        {0.295, 100},
        {0.395, 100}},
       {{0, 0, 0, 0},
        {0, 0, 0, 0},
        {0, 0, 0, 0},
        {0, 0, 0, 100},
        {0, 0, 0, 100},
        {0, 0, 0, 5},
        {0, 0, 0, 0}}},
      {"sound that starts after the origin begins with silence",
       1.0,
       {{1.25, 100}, {1.35, 100}},
       {{250, 0, 0, 0}, {0, 0, 0, 0}}},
      {"sound stamped before the origin loses what lies before it",
       1.0,
       {{0.85, 100}, {0.95, 100}, {1.05, 100}},
       {{0, 0, 0, 100}, {0, 0, 0, 50}, {0, 0, 0, 0}}},
      {"stamps of another clock start at once", 0.0, {{1000.0, 100}}, {{0, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole vectors checks the buffers' order and count as well as each buffer's counts.
    EXPECT_EQ(PlaceAll(c.origin, 1000, c.buffers), c.placed);
  }
}

}  // namespace
