// How long written bytes may wait in the writer's block before they reach
// the file: with a hand-over interval set, the bytes pending once the
// interval has passed since they last went on are handed to the file (and
// flushed to the system) after the next chunk or at the next idle check.
// Seen on a real file, its size asked of the file system, with a clock the
// test moves by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AVI20/Write/Writer.h"
#include "avi_test_support.h"
#include "support/settable_clock.h"
#include "support/temp_dir.h"

namespace {

using namespace AVI20;
using namespace avitest;
using vantle_test::SettableClock;

enum class Action { kStart, kChunk, kIdle, kHandOver };
enum class Expect {
  kPending,    // the file is shorter than the write position
  kOnDisk,     // everything written so far is in the file
  kUntouched,  // nothing went to the file
};

struct Step {
  double at;
  Action action;
  unsigned bytes;  // of a chunk
  Expect expect;
};

struct Scenario {
  const char* what;
  double (*clock)();
  std::vector<Step> steps;
};

const Scenario kScenarios[] = {
    {"chunks and idle checks, every 2 s",
     SettableClock::Now,
     {{0.0, Action::kStart, 0, Expect::kPending},
      {1.0, Action::kChunk, 1000, Expect::kPending},
      {1.99, Action::kIdle, 0, Expect::kPending},
      {2.0, Action::kChunk, 1001, Expect::kOnDisk},
      {2.5, Action::kChunk, 1000, Expect::kPending},
      {3.9, Action::kIdle, 0, Expect::kPending},
      {4.0, Action::kIdle, 0, Expect::kOnDisk},
      {9.0, Action::kIdle, 0, Expect::kUntouched},
      // The idle check with nothing pending was no hand-over: 4 s ago.
      {9.5, Action::kChunk, 1000, Expect::kOnDisk}}},
    {"a full block is a hand-over",
     SettableClock::Now,
     {{0.0, Action::kStart, 0, Expect::kPending},
      {1.5, Action::kChunk, 200000, Expect::kPending},  // crosses 256 KiB
      {2.5, Action::kChunk, 1000, Expect::kPending},
      {3.5, Action::kChunk, 1000, Expect::kOnDisk}}},
    // The head (video and sound) is 130048 bytes; a chunk of 131576 takes
    // the file to 512 bytes short of the first block's end, and one of 504
    // ends it: written alone, those 512 bytes are a hand-over too.
    {"a block's last bytes, handed on alone",
     SettableClock::Now,
     {{0.0, Action::kStart, 0, Expect::kPending},
      {1.0, Action::kChunk, 131576, Expect::kPending},
      {2.0, Action::kIdle, 0, Expect::kOnDisk},
      {2.5, Action::kChunk, 504, Expect::kOnDisk},
      {100.0, Action::kIdle, 0, Expect::kUntouched}}},
    {"a hand-over asked for goes at once and restarts the interval",
     SettableClock::Now,
     {{0.0, Action::kStart, 0, Expect::kPending},
      {0.5, Action::kChunk, 1000, Expect::kPending},
      {0.6, Action::kHandOver, 0, Expect::kOnDisk},
      {2.5, Action::kChunk, 1000, Expect::kPending},
      {2.6, Action::kChunk, 1000, Expect::kOnDisk}}},
    {"no clock, no hand-over",
     nullptr,
     {{0.0, Action::kStart, 0, Expect::kPending},
      {100.0, Action::kChunk, 1000, Expect::kPending},
      {200.0, Action::kIdle, 0, Expect::kUntouched}}},
};

TEST(HandOver, PendingBytesReachTheFileOnceTheIntervalHasPassed) {
  vantle_test::TempDir dir("avi20-hand-over");
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.what);
    const std::string path = dir.File("clip.avi");
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    Write::Stream stream(file);
    Write::Writer writer(stream);
    Write::MediaStreamWriter video = writer.AddMediaStream(320, 240, 24, FCC("jyv2"), 0, 30);
    writer.AddMediaStream(AdpcmFormat44100Stereo());
    SettableClock::Set(0.0);
    writer.SetHandOverInterval(scenario.clock, 2.0);
    std::uint64_t disk = 0, handOvers = 0;
    for (const Step& step : scenario.steps) {
      SCOPED_TRACE(testing::Message() << "at " << step.at);
      SettableClock::Set(step.at);
      if (step.action == Action::kStart) writer.Start();
      if (step.action == Action::kChunk) {
        const Bytes data = RandomBytes(step.bytes, std::uint64_t(step.at * 10));
        ASSERT_TRUE(video.WriteFrame(data.data(), step.bytes, true));
      }
      if (step.action == Action::kIdle) {
        ASSERT_TRUE(writer.HandOverIfDue());
      }
      if (step.action == Action::kHandOver) {
        ASSERT_TRUE(video.HandOver());
      }
      const std::uint64_t size = std::filesystem::file_size(path);
      switch (step.expect) {
        case Expect::kPending: EXPECT_LT(size, stream.Position()); break;
        case Expect::kOnDisk: EXPECT_EQ(size, stream.Position()); break;
        case Expect::kUntouched:
          EXPECT_EQ(size, disk);
          EXPECT_EQ(stream.HandOvers(), handOvers);
          break;
      }
      disk = size;
      handOvers = stream.HandOvers();
    }
    EXPECT_EQ(writer.Finalize(), Write::Status::Ok);
  }
}

// A store that fills up: the due hand-over fails, and the idle check says
// so, as a failed chunk would.
TEST(HandOver, IdleCheckReportsAFullStore) {
  MemFile file({}, UINT64_MAX, 65536);  // room for the head, not one more chunk
  Write::Stream stream(file);
  Write::Writer writer(stream);
  Write::MediaStreamWriter video = writer.AddMediaStream(320, 240, 24, FCC("jyv2"), 0, 30);
  SettableClock::Set(0.0);
  writer.SetHandOverInterval(SettableClock::Now, 1.0);
  writer.Start();
  EXPECT_TRUE(writer.HandOverIfDue());
  const Bytes data = RandomBytes(1000, 1);
  SettableClock::Set(0.5);
  EXPECT_TRUE(video.WriteFrame(data.data(), 1000, true));  // pending
  SettableClock::Set(1.0);
  EXPECT_FALSE(writer.HandOverIfDue());
  EXPECT_FALSE(video.WriteFrame(data.data(), 1000, true));
  EXPECT_FALSE(writer.HandOverIfDue());
}

}  // namespace
