// The message-fed recorder's status events end to end through vantle_host:
// they are spaced by the browser's clock, the one the player and the capture
// tracks run on, so a page whose browser runs its clock by hand sees them
// when that clock has moved a second, however much real time went by; an
// overflow is told within about a second of it with nothing sent after it,
// and before the session's end is answered at the latest; and sound a
// session does not record is answered at once, never an overflow.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/host_run.h"
#include "support/page_script.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using vantle_test::Action;
using vantle_test::WaitFor;

const json kStatus = {{"event", "encoderStatusUpdate"}};

json Frame(int k) {
  // 32 x 16 RGBA pixels of zero bytes.
  const json pixels = {{"$ab", std::string(32 * 16 * 4 / 3 * 4 + 4, 'A')}};
  return Action("receiveFrame",
                {{"width", 32}, {"height", 16}, {"timeStampMS", k * 100}, {"buffer", pixels}});
}

json Advance(int ms) { return {{"$host", "clock"}, {"advanceMs", ms}}; }

// Ends the session of the script and runs it on a stopped browser clock.
vantle_test::HostResult EndAndRun(const vantle_test::TempDir& store, std::vector<json> script) {
  script.push_back(Action("endWrite"));
  script.push_back(WaitFor({{"event", "endWriteComplete"}}));
  return vantle_test::RunHostJson(store.path(), script, {"--clock", "manual"});
}

// A script's start: "init", then a session of 32 x 16 pictures, begun.
std::vector<json> Begin(const std::string& name) {
  return {Action("init"), WaitFor({{"event", "initComplete"}}),
          Action("beginWrite", {{"fileName", name}, {"video", {{"width", 32}, {"height", 16}}}}),
          WaitFor({{"event", "beginWriteComplete"}})};
}

TEST(StatusClockTest, StatusEventsFollowTheBrowserClock) {
  vantle_test::TempDir store("recording-status-clock");
  // Steps of the stopped clock before each frame, and how many status events
  // the page has seen once that frame is in: one a second of the clock, the
  // first a second after the recording began (kept a tenth of a second off
  // the boundaries).
  const struct {
    int advance_ms;
    int statuses;
  } steps[] = {{0, 0}, {0, 0}, {900, 0}, {200, 1}, {500, 1}, {400, 1}, {200, 2}, {3000, 3}};
  std::vector<json> script = Begin("status.avi");
  int seen = 0;
  for (size_t k = 0; k < std::size(steps); ++k) {
    if (steps[k].advance_ms) script.push_back(Advance(steps[k].advance_ms));
    script.push_back(Frame(static_cast<int>(k)));
    // Each wait takes the status that came since the last one.
    if (steps[k].statuses > seen) {
      seen = steps[k].statuses;
      script.push_back(WaitFor(kStatus, 1, 30000));
    }
  }
  const vantle_test::HostResult run = EndAndRun(store, script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  // No status came early: the page saw exactly those waited for.
  EXPECT_EQ(run.PageMatching(kStatus).size(), 3u) << run.Dump();
  ASSERT_EQ(run.PageMatching({{"event", "endWriteComplete"}, {"errorCode", "none"}}).size(), 1u)
      << run.Dump();
}

// A sound-only session (48 kHz stereo) handed 60 s of sound at once keeps
// the 10 s its queue holds and silences the rest: the page hears of it in
// a status before "endWrite" is answered, when "endWrite" follows at once,
// and within about a second with nothing sent after it (before a marker 3 s
// later, or once the stopped clock has moved a second).
TEST(StatusClockTest, AnOverflowOfSoundIsToldWithNothingSentAfterIt) {
  vantle_test::TempDir inputs("recording-overflow-inputs");
  const std::vector<float> second(48000, 0.25f);
  const std::string path = inputs.WriteFile("second", second.data(), second.size() * 4);
  const json overflow = {{"event", "encoderStatusUpdate"}, {"data", {{"overflowOccurred", true}}}};
  const json marker = {{"$host", "tracks"}};  // prints a line where the script stands
  const struct {
    const char* name;
    std::vector<json> after_burst;
    std::vector<std::string> args;
    bool marked;  // the status must come before the marker
  } cases[] = {
      {"endWrite at once", {}, {}, false},
      {"endWrite 3 s later", {{{"$host", "sleep"}, {"ms", 3000}}, marker}, {}, true},
      {"the stopped clock moved a second",
       {Advance(1000), WaitFor(overflow, 1, 30000), marker},
       {"--clock", "manual"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vantle_test::TempDir store("recording-overflow");
    std::vector<json> script = {Action("init"), WaitFor({{"event", "initComplete"}}),
                                Action("beginWrite", {{"fileName", "burst.avi"},
                                                      {"audio",
                                                       {{"bitDepth", 16},
                                                        {"channelCount", 2},
                                                        {"inputSampleRate", 48000},
                                                        {"outputSampleRate", 44100}}}}),
                                WaitFor({{"event", "beginWriteComplete"}})};
    for (int n = 0; n < 60; ++n) {
      script.push_back(Action("receiveAudioBuffer",
                              {{"channelData", {{{"$abFile", path}}, {{"$abFile", path}}}}}));
    }
    script.insert(script.end(), c.after_burst.begin(), c.after_burst.end());
    script.push_back(Action("endWrite"));
    script.push_back(WaitFor({{"event", "endWriteComplete"}}, 1, 60000));
    const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script, c.args);
    ASSERT_EQ(run.exit_code, 0) << run.Dump();

    // Where the first overflow status, the marker and the answer stand.
    auto first = [&run](const std::function<bool(const json&)>& is) {
      const auto found = std::find_if(run.lines.begin(), run.lines.end(), is);
      return found - run.lines.begin();
    };
    const auto told = first([&](const json& line) {
      return line.contains("$page") && vantle_test::JsonContains(line["$page"], overflow);
    });
    const auto marked = first([](const json& line) { return line.value("$host", "") == "tracks"; });
    const auto answered = first([](const json& line) {
      return line.contains("$page") &&
             vantle_test::JsonContains(line["$page"],
                                       {{"event", "endWriteComplete"}, {"errorCode", "none"}});
    });
    ASSERT_LT(answered, run.lines.end() - run.lines.begin()) << run.Dump();
    EXPECT_LT(told, answered) << run.Dump();
    if (c.marked) {
      EXPECT_LT(told, marked) << run.Dump();
    }
  }
}

// Sound sent to a session without sound: each buffer is answered at once
// and nothing of it waits, so the queue never fills and the status that
// follows tells of no overflow.
TEST(StatusClockTest, SoundForASessionWithoutSoundIsAnsweredAndNoOverflow) {
  vantle_test::TempDir store("recording-no-sound"), inputs("recording-no-sound-inputs");
  const std::vector<float> second(768000, 0.25f);  // a second at the highest rate
  const std::string path = inputs.WriteFile("second", second.data(), second.size() * 4);
  const json refused = {{"errorCode", "videoWriterError"},
                        {"errorDetails", "Received audio frame, audio writer is not configured."}};
  constexpr int kBuffers = 5;
  std::vector<json> script = Begin("quiet.avi");
  for (int n = 0; n < kBuffers; ++n)
    script.push_back(Action("receiveAudioBuffer", {{"channelData", {{{"$abFile", path}}}}}));
  script.push_back(WaitFor(refused, kBuffers, 30000));
  script.push_back(Advance(1100));
  script.push_back(Frame(0));
  script.push_back(WaitFor(kStatus, 1, 30000));
  const vantle_test::HostResult run = EndAndRun(store, script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  EXPECT_EQ(run.PageMatching(refused).size(), size_t(kBuffers)) << run.Dump();
  const std::vector<json> statuses = run.PageMatching(kStatus);
  ASSERT_EQ(statuses.size(), 1u) << run.Dump();
  EXPECT_EQ(statuses[0]["data"]["overflowOccurred"], false) << run.Dump();
  ASSERT_EQ(run.PageMatching({{"event", "endWriteComplete"}, {"errorCode", "none"}}).size(), 1u)
      << run.Dump();
}

}  // namespace
