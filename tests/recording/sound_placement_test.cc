// Where a capture track's sound buffers go on the recording's time line, by
// their stamps: what each buffer is preceded by, takes back or leaves out.
#include "sound_placement.h"

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

namespace {

struct Buffer {
  double seconds;
  int64_t frames;
};

struct Placed {
  int64_t lead, silence, takeBack, skip;
  bool operator==(const Placed& o) const {
    return lead == o.lead && silence == o.silence && takeBack == o.takeBack && skip == o.skip;
  }
};

std::vector<Placed> PlaceAll(double origin, int64_t rate, const std::vector<Buffer>& buffers) {
  SoundPlacement placement(origin);
  std::vector<Placed> placed;
  for (const Buffer& b : buffers) {
    const SoundPlacement::Step step = placement.Place(b.seconds, rate, b.frames);
    placed.push_back({step.lead, step.silence, step.takeBack, step.skip});
  }
  return placed;
}

TEST(SoundPlacementTest, BuffersGoWhereTheirStampsSay) {
  const struct {
    const char* name;
    double origin;
    std::vector<Buffer> buffers;  // at 1000 Hz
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
      {"an early stamp is laid whole and the end stays",
       0.0,
       {{0.0, 100}, {0.097, 100}, {0.2, 100}},
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {"no more is taken back than earlier gaps added",
       0.0,
       {{0.0, 100}, {0.102, 100}, {0.195, 100}, {0.297, 100}},
       {{0, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 0}}},
      {"sound that starts after the origin begins with silence",
       1.0,
       {{1.25, 100}, {1.35, 100}},
       {{250, 0, 0, 0}, {0, 0, 0, 0}}},
      {"sound stamped before the origin loses what lies before it",
       1.0,
       {{0.85, 100}, {0.95, 100}, {1.05, 100}},
       {{0, 0, 0, 100}, {0, 0, 0, 50}, {0, 0, 0, 0}}},
      {"a jump of the clock starts a new run, forward and back",
       0.0,
       {{0.0, 100}, {50.0, 100}, {50.2, 100}, {3.0, 100}, {3.1, 100}},
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {"stamps of another clock start at once", 0.0, {{1000.0, 100}}, {{0, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlaceAll(c.origin, 1000, c.buffers), c.placed);
  }
}

}  // namespace
