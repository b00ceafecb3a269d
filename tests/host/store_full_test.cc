// A full store ("storeFullAfter") through vantle_host, with its standard
// output and error redirected to regular files: the store's files stop at
// the limit as before, while every line the host prints and every file it
// saves is whole, however the run ends.
#include <signal.h>
#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/host_run.h"
#include "support/host_session.h"
#include "support/page_script.h"
#include "support/picture_compare.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using vantle_test::Action;
using vantle_test::HostResult;
using vantle_test::ReadWholeFile;
using vantle_test::WaitFor;

long long SizeOf(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

// The host's reports of that name ({"$host": name, ...}).
std::vector<json> Reports(const HostResult& run, const std::string& name) {
  std::vector<json> found;
  for (const json& line : run.lines)
    if (line.is_object() && line.value("$host", "") == name) found.push_back(line);
  return found;
}

// Standard output holds whole JSON lines only, and standard error (with
// --console-stderr) exactly the console lines, each whole.
void ExpectWholeOutput(const HostResult& run, const std::string& out, const std::string& err) {
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n') << "the last line is cut: " << out.substr(out.rfind('\n') + 1);
  for (const json& line : run.lines) EXPECT_TRUE(line.is_object()) << run.Dump();
  std::string console;
  for (const json& line : run.Console())
    console +=
        "[" + line["level"].get<std::string>() + "] " + line["text"].get<std::string>() + "\n";
  EXPECT_FALSE(console.empty()) << run.Dump();
  EXPECT_EQ(err, console);
}

// `count` pictures of width x height as files in `inputs`, sent at 10 fps.
void SendPictures(const vantle_test::TempDir& inputs, int width, int height, int count,
                  std::vector<json>* script) {
  for (int k = 0; k < count; ++k) {
    const std::vector<uint8_t> picture = vantle_test::BusyPicture(width, height, k);
    const std::string name = std::to_string(width) + "-" + std::to_string(k);
    script->push_back(Action(
        "receiveFrame",
        {{"width", width},
         {"height", height},
         {"timeStampMS", k * 100},
         {"buffer", {{"$abFile", inputs.WriteFile(name, picture.data(), picture.size())}}}}));
  }
}

json BeginWrite(const std::string& name, int width, int height) {
  return Action("beginWrite", {{"fileName", name},
                               {"video", {{"width", width}, {"height", height}, {"FPS", 10}}}});
}

// The module's store files past the limit fail as on a full store; the
// array buffers, the screen and the sound the host saves after the limit,
// and every reply, are whole. What it saves after is what it saved before
// the limit (nothing moves in between), saved by the host with no limit.
TEST(HostStoreFullTest, TheStoreStopsAtTheLimitAndTheHostsOwnOutputIsWhole) {
  constexpr int kGrabWidth = 320, kGrabHeight = 240;
  const struct {
    const char* name;
    long long limit;
    bool gif;             // the module writes a GIF, not a recording
    const char* stopped;  // what the failure's text says, a regular expression
  } cases[] = {
      {"nothing fits", 0, false, "keeps no picture$"},
      {"the headers do not fit", 400, false, "keeps no picture$"},
      {"the recording stops after its first pictures", 200000, false,
       "keeps [1-9][0-9]* pictures?$"},
      {"the GIF stops", 400, true, "/persistent/clip.gif$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vantle_test::TempDir store("store-full"), scratch("store-full-host");
    const std::string buffers = scratch.File("buffers");
    ASSERT_EQ(mkdir(buffers.c_str(), 0700), 0);
    std::vector<json> script = {Action("init"), WaitFor({{"event", "initComplete"}})};
    if (c.gif) {
      script.push_back(BeginWrite("clip.avi", 16, 16));
      script.push_back(WaitFor({{"event", "beginWriteComplete"}}));
      SendPictures(scratch, 16, 16, 10, &script);
      script.push_back(Action("endWrite"));
      script.push_back(WaitFor({{"event", "endWriteComplete"}, {"errorCode", "none"}}));
    }
    const std::vector<json> save = {
        Action("grabFrame", {{"width", kGrabWidth}, {"height", kGrabHeight}}),
        WaitFor({{"event", "grabFrameComplete"}})};
    script.insert(script.end(), save.begin(), save.end());
    script.push_back({{"$host", "saveScreen"}, {"path", scratch.File("before.ppm")}});
    script.push_back({{"$host", "switch"}, {"storeFullAfter", c.limit}});
    if (c.gif) {
      script.push_back(Action("createGif", {{"inputFilePath", "clip.avi"},
                                            {"outputFilePath", "clip.gif"},
                                            {"width", 64},
                                            {"height", 64},
                                            {"fps", 10}}));
      script.push_back(WaitFor({{"event", "createGifComplete"}}));
    } else {
      script.push_back(BeginWrite("full.avi", 320, 240));
      script.push_back(WaitFor({{"event", "beginWriteComplete"}}));
      SendPictures(scratch, 320, 240, 40, &script);
      script.push_back(WaitFor({{"errorCode", "fileIoError"}}));
      script.push_back(Action("endWrite"));
      script.push_back(WaitFor({{"event", "endWriteComplete"}}));
    }
    script.insert(script.end(), save.begin(), save.end());
    script.push_back({{"$host", "saveScreen"}, {"path", scratch.File("after.ppm")}});
    script.push_back({{"$host", "saveAudio"}, {"path", scratch.File("speaker.wav")}});

    const std::string out = scratch.File("out.jsonl"), err = scratch.File("err.txt");
    const HostResult run = vantle_test::RunHostToFiles(store.path(), script, out, err,
                                                       {"--ab-dir", buffers, "--console-stderr"});
    ASSERT_EQ(run.exit_code, 0) << run.Dump();
    ExpectWholeOutput(run, ReadWholeFile(out), ReadWholeFile(err));
    EXPECT_TRUE(Reports(run, "error").empty()) << run.Dump();

    // The store: the module's file stops at the limit, and the page hears
    // of it.
    const std::string stored = store.File(c.gif ? "clip.gif" : "full.avi");
    EXPECT_GE(SizeOf(stored), 0);
    EXPECT_LE(SizeOf(stored), c.limit);
    const std::vector<json> ends =
        c.gif ? run.PageMatching({{"event", "createGifComplete"}, {"errorCode", "unknownError"}})
              : run.PageMatching({{"event", "endWriteComplete"}, {"errorCode", "fileIoError"}});
    ASSERT_EQ(ends.size(), 1u) << run.Dump();
    EXPECT_TRUE(
        std::regex_search(ends[0]["errorDetails"].get<std::string>(), std::regex(c.stopped)))
        << ends[0];

    // The host's own files: each as long as its report says, and the same
    // as the one saved before the limit.
    const std::vector<json> grabs = run.PageMatching({{"event", "grabFrameComplete"}});
    ASSERT_EQ(grabs.size(), 2u) << run.Dump();
    const json& first = grabs[0]["data"]["frameData"];
    const json& grabbed = grabs[1]["data"]["frameData"];
    EXPECT_EQ(grabbed["byteLength"], kGrabWidth * kGrabHeight * 4);
    const std::string grab_file = grabbed["$abFile"], first_file = first["$abFile"];
    EXPECT_EQ(SizeOf(grab_file), grabbed["byteLength"].get<long long>());
    EXPECT_EQ(grabbed["sha256"], first["sha256"]);
    EXPECT_TRUE(ReadWholeFile(grab_file) == ReadWholeFile(first_file));

    const std::vector<json> screens = Reports(run, "saveScreen");
    ASSERT_EQ(screens.size(), 2u) << run.Dump();
    const int width = screens[1]["width"], height = screens[1]["height"];
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    const std::string screen_file = screens[1]["path"], first_screen_file = screens[0]["path"];
    EXPECT_EQ(SizeOf(screen_file), static_cast<long long>(header.size()) + 3LL * width * height);
    EXPECT_EQ(screens[1]["crc32"], screens[0]["crc32"]);
    EXPECT_TRUE(ReadWholeFile(screen_file) == ReadWholeFile(first_screen_file));

    const std::vector<json> sounds = Reports(run, "saveAudio");
    ASSERT_EQ(sounds.size(), 1u) << run.Dump();
    EXPECT_EQ(SizeOf(sounds[0]["path"].get<std::string>()),
              44 + sounds[0]["bytes"].get<long long>());
  }
}

// However a run with a full store ends, its output is all there: the last
// line whole, the exit code the one that ending gives, and a file the host
// cannot save still reported.
TEST(HostStoreFullTest, EveryWayARunEndsLeavesItsOutputWhole) {
  vantle_test::TempDir scratch("store-full-endings");
  const std::string unwritable = scratch.File("missing/speaker.wav");
  const json never = WaitFor({{"event", "never"}}, 1, 200);
  const json hang = WaitFor({{"event", "never"}}, 1, 600000);
  const struct {
    const char* name;
    bool on_command_line;  // the limit from --switch, else from the script's first line
    std::vector<json> ending;
    std::vector<std::string> args;
    int exit_code;
    json last;  // the last line, when the ending prints one; "line" is set to the ending's
  } cases[] = {
      {"the script ends", false, {}, {}, 0, nullptr},
      {"quit", false, {{{"$host", "quit"}}, Action("init")}, {}, 0, nullptr},
      {"a refused line",
       false,
       {{{"$host", "saveAudio"}, {"path", unwritable}}},
       {},
       1,
       {{"$host", "error"},
        {"line", 0},
        {"text", "saveAudio: " + unwritable + " cannot be written"}}},
      {"a waitFor time-out",
       true,
       {never},
       {},
       4,
       {{"$host", "timeout"}, {"line", 0}, {"match", {{"event", "never"}}}}},
      {"the watchdog",
       true,
       {hang},
       // Long enough for the start and the failed load before it, however
       // busy the machine.
       {"--timeout", "3"},
       5,
       {{"$host", "timeout"}, {"watchdogSeconds", 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vantle_test::TempDir store("store-full-ending");
    std::vector<json> script;
    std::vector<std::string> args = {"--console-stderr"};
    if (c.on_command_line) {
      args.insert(args.end(), {"--switch", "storeFullAfter=0"});
    } else {
      script.push_back({{"$host", "switch"}, {"storeFullAfter", 0}});
    }
    // A failed completion is logged to the console before it is posted.
    for (const json& line :
         {Action("init"), WaitFor({{"event", "initComplete"}}),
          Action("load", {{"fileName", "missing.avi"}}), WaitFor({{"event", "loadComplete"}})}) {
      script.push_back(line);
    }
    json last = c.last;
    if (last.contains("line")) last["line"] = script.size() + 1;
    script.insert(script.end(), c.ending.begin(), c.ending.end());
    args.insert(args.end(), c.args.begin(), c.args.end());

    const std::string out = scratch.File("out.jsonl"), err = scratch.File("err.txt");
    const HostResult run = vantle_test::RunHostToFiles(store.path(), script, out, err, args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.Dump();
    ExpectWholeOutput(run, ReadWholeFile(out), ReadWholeFile(err));
    EXPECT_EQ(run.PageMatching({{"event", "initComplete"}}).size(), 1u) << run.Dump();
    EXPECT_EQ(run.PageMatching({{"event", "loadComplete"}, {"errorCode", "fileIoError"}}).size(),
              1u)
        << run.Dump();
    if (!last.is_null()) {
      ASSERT_FALSE(run.lines.empty());
      EXPECT_EQ(run.lines.back(), last) << run.Dump();
    }
  }
}

// A host killed outright leaves nothing holding its standard output open:
// whoever reads it sees its end.
TEST(HostStoreFullTest, AKilledHostsOutputEnds) {
  vantle_test::TempDir store("store-full-killed");
  vantle_test::HostSession host(store.path(), {"--switch", "storeFullAfter=0"});
  host.Send({Action("init")});
  ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "initComplete"}}}}));
  ASSERT_EQ(kill(host.pid(), SIGKILL), 0);
  EXPECT_TRUE(host.ReadToEnd(60000));
}

}  // namespace
