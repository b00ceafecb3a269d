// vantle_host end to end: what it does with script lines and runs that go
// wrong, whatever the module.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_run.h"
#include "support/outside_tools.h"
#include "support/page_script.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using vantle_test::Action;
using vantle_test::WaitFor;

bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// A store or a buffer folder that is not there, or a plug-in area with a
// side of 0, is refused before anything runs: no page message, no file,
// exit 1 and a message that names the option (and the path).
TEST(HostEndToEndTest, MissingOrUnusableDirectoriesAndViewsAreRefusedBeforeTheRun) {
  vantle_test::TempDir scratch("vantle-host-dirs");
  const std::string store = scratch.File("store");
  const std::string missing = scratch.File("missing");
  ASSERT_EQ(mkdir(store.c_str(), 0700), 0);
  const std::string plain_file = scratch.WriteFile("plain", "x", 1);
  const std::string script = scratch.File("script.jsonl");
  {
    std::ofstream out(script);
    out << R"({"action":"init","data":{}})"
        << "\n"
        << R"({"$host":"waitFor","match":{"event":"initComplete"}})"
        << "\n"
        << R"({"action":"grabFrame","data":{"width":2,"height":2}})"
        << "\n"
        << R"({"$host":"waitFor","match":{"event":"grabFrameComplete"}})"
        << "\n";
  }
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string message;  // what standard error must hold
  } cases[] = {
      {"no store", {}, "--persistent-dir DIR is required"},
      {"store not there", {"--persistent-dir", missing}, "--persistent-dir " + missing + ": "},
      {"store is a file",
       {"--persistent-dir", plain_file},
       "--persistent-dir " + plain_file + ": not a directory"},
      {"buffer folder not there",
       {"--persistent-dir", store, "--ab-dir", missing},
       "--ab-dir " + missing + ": "},
      {"buffer folder is a file",
       {"--persistent-dir", store, "--ab-dir", plain_file},
       "--ab-dir " + plain_file + ": not a directory"},
      {"no width", {"--persistent-dir", store, "--view", "0x480"}, "--view needs sides of 1"},
      {"no height", {"--persistent-dir", store, "--view", "640x0"}, "--view needs sides of 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {vantle_test::HostProgram(), "--script", script};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const vantle_test::CommandResult run = vantle_test::RunCommand(argv);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "") << "nothing ran";
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(missing)) << "a refused folder is not made";
  }

  // Both folders there: the same script runs and the grabbed frame is a file.
  const std::string buffers = scratch.File("buffers");
  ASSERT_EQ(mkdir(buffers.c_str(), 0700), 0);
  const vantle_test::CommandResult run =
      vantle_test::RunCommand({vantle_test::HostProgram(), "--script", script, "--persistent-dir",
                               store, "--ab-dir", buffers, "--settle-ms", "50"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("\"$abFile\""), std::string::npos) << run.out;
}

// A short recording made by the page itself: `frames` pictures of 16x16 at
// 10 fps, stamped 0, 100, 200 ... ms.
std::vector<json> RecordingScript(const std::string& name, int frames) {
  std::vector<json> script = {
      Action("init"), WaitFor({{"event", "initComplete"}}),
      Action("beginWrite",
             {{"fileName", name}, {"video", {{"width", 16}, {"height", 16}, {"FPS", 10}}}}),
      WaitFor({{"event", "beginWriteComplete"}})};
  // 16 x 16 x 4 bytes of one grey, base64: 1024 bytes are 1368 characters.
  const std::string grey = std::string(1366, 'g') + "==";
  for (int k = 0; k < frames; ++k) {
    script.push_back(Action(
        "receiveFrame",
        {{"width", 16}, {"height", 16}, {"timeStampMS", k * 100}, {"buffer", {{"$ab", grey}}}}));
  }
  script.push_back(Action("endWrite"));
  script.push_back(WaitFor({{"event", "endWriteComplete"}}));
  return script;
}

// "play" and "paint" move the position and end the playback in the plug-in
// area the host gives by default; "--view none" leaves the page without one,
// and painting then shows nothing and moves nothing. The clock is stopped so
// the position moves only when the script moves it.
TEST(HostEndToEndTest, TheDefaultViewLetsPlayAndPaintReachTheEnd) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool painted;
  } cases[] = {{"default view", {}, true},
               {"explicit view", {"--view", "320x240"}, true},
               {"no view", {"--view", "none"}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vantle_test::TempDir store("vantle-host-view");
    std::vector<json> script = RecordingScript("clip.avi", 5);
    for (const json& line : std::vector<json>{
             Action("load", {{"fileName", "clip.avi"}}),
             WaitFor({{"event", "loadComplete"}}),
             {{"$host", "clock"}, {"mode", "manual"}},
             Action("play"),
             {{"$host", "clock"}, {"advanceMs", 200}},
             Action("paint"),
             {{"$host", "clock"}, {"advanceMs", 5000}},
             Action("paint"),
             // Paints post on the spot; the answer to this malformed message
             // is posted after all they posted.
             {{"action", "paint"}},
             WaitFor({{"errorDetails", "Received a message with no 'data' property"}})}) {
      script.push_back(line);
    }
    std::vector<std::string> args = c.args;
    args.push_back("--trace-flush");
    const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script, args);
    ASSERT_EQ(run.exit_code, 0) << run.Dump();
    ASSERT_EQ(run.PageMatching({{"event", "loadComplete"}, {"errorCode", "none"}}).size(), 1u)
        << run.Dump();
    const std::vector<json> positions = run.PageMatching({{"event", "positionUpdated"}});
    const size_t ended = run.PageMatching({{"event", "ended"}}).size();
    size_t flushes = 0;
    for (const json& line : run.lines) flushes += line.contains("$flush");
    if (c.painted) {
      ASSERT_EQ(positions.size(), 2u) << run.Dump();
      EXPECT_NEAR(positions[0]["data"]["position"].get<double>(), 0.2, 0.05);
      EXPECT_NEAR(positions[1]["data"]["position"].get<double>(), 0.5, 0.05)
          << "the last position is the duration";
      EXPECT_EQ(ended, 1u) << run.Dump();
      EXPECT_GT(flushes, 0u);
    } else {
      EXPECT_TRUE(positions.empty()) << run.Dump();
      EXPECT_EQ(ended, 0u);
      EXPECT_EQ(flushes, 0u);
    }
  }
}

TEST(HostEndToEndTest, LinesNestedAnyDepthAreRefusedAndTheScriptGoesOn) {
  vantle_test::TempDir store("vantle-host-deep");
  const int depth = 100000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  const std::string deep_directive =
      R"({"$host":"switch","failMount":)" + std::string(depth, '{') + std::string(depth, '}') + "}";
  const std::string deep_message = R"({"action":"init","data":{"x":)" + deep + "}}";
  const vantle_test::HostResult run = vantle_test::RunHost(
      store.path(), {deep, deep_directive, deep_message, R"({"action":"init","data":{}})",
                     R"({"$host":"waitFor","match":{"event":"initComplete"}})"});
  EXPECT_EQ(run.exit_code, 1) << run.Dump();
  const std::vector<json> errors = run.HostLines("error");
  ASSERT_EQ(errors.size(), 3u) << run.Dump();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(errors[i]["line"], i + 1);
    EXPECT_EQ(errors[i]["text"], "nested deeper than 64 levels");
  }
  EXPECT_EQ(run.PageMatching({{"event", "initComplete"}}).size(), 1u) << "only the sane init ran";
}

TEST(HostEndToEndTest, WatchdogStopsARunThatHangs) {
  vantle_test::TempDir store("vantle-host-watchdog");
  const vantle_test::HostResult run = vantle_test::RunHost(
      store.path(), {R"({"$host":"waitFor","match":{"event":"never"},"timeoutMs":600000})"},
      {"--timeout", "1"});
  EXPECT_EQ(run.exit_code, 5) << run.Dump();
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.back(), json({{"$host", "timeout"}, {"watchdogSeconds", 1}}));
}

}  // namespace
