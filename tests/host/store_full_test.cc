// A full store ("storeFullAfter") through vantle_host, with its standard
// output and error redirected to regular files: the store's files stop at
// the limit as before, while every line the host prints and every file it
// saves is whole, however the run ends. Where the host's output has edges
// of its own (a save that never ends, one that cannot be made, standard
// output and error in one file), runs without a limit are the yardstick.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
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
    EXPECT_TRUE(run.HostLines("error").empty()) << run.Dump();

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

    const std::vector<json> screens = run.HostLines("saveScreen");
    ASSERT_EQ(screens.size(), 2u) << run.Dump();
    const int width = screens[1]["width"], height = screens[1]["height"];
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    const std::string screen_file = screens[1]["path"], first_screen_file = screens[0]["path"];
    EXPECT_EQ(SizeOf(screen_file), static_cast<long long>(header.size()) + 3LL * width * height);
    EXPECT_EQ(screens[1]["crc32"], screens[0]["crc32"]);
    EXPECT_TRUE(ReadWholeFile(screen_file) == ReadWholeFile(first_screen_file));

    const std::vector<json> sounds = run.HostLines("saveAudio");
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

// With the limit, the host's output and saves go through its helper; the
// same cases without it run the host alone.
std::vector<std::string> WithLimit(bool limit, std::vector<std::string> args = {}) {
  if (limit) args.insert(args.end(), {"--switch", "storeFullAfter=0"});
  return args;
}

// A save that never ends (its file a FIFO nobody opens) does not hold the
// run: a waitFor time-out and the watchdog still end it, with their exit
// codes and their report as the last line, whether the host or its helper
// waits on the file.
TEST(HostStoreFullTest, ASaveThatNeverEndsLeavesTheTimeOutsTheirExitCodes) {
  const struct {
    const char* name;
    bool limit;
    bool watchdog;  // else a waitFor times out
  } cases[] = {{"waitFor, host alone", false, false},
               {"waitFor, with the helper", true, false},
               {"watchdog, host alone", false, true},
               {"watchdog, with the helper", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vantle_test::TempDir store("store-full-fifo"), scratch("store-full-fifo-host");
    const std::string fifo = scratch.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Long enough for the start and the save to begin, however busy the
    // machine.
    const std::vector<std::string> args =
        WithLimit(c.limit, c.watchdog ? std::vector<std::string>{"--timeout", "3"}
                                      : std::vector<std::string>{});
    vantle_test::HostSession host(store.path(), args);
    std::vector<json> script = {Action("init"),
                                WaitFor({{"event", "initComplete"}}),
                                {{"$host", "saveAudio"}, {"path", fifo}}};
    json last = {{"$host", "timeout"}, {"watchdogSeconds", 3}};
    if (!c.watchdog) {
      script.push_back(WaitFor({{"event", "never"}}, 1, 300));
      last = {{"$host", "timeout"}, {"line", 4}, {"match", {{"event", "never"}}}};
    }
    host.Send(script);
    // The script stays open: only a time-out ends this run.
    ASSERT_TRUE(host.ReadToEnd(60000)) << "the run hangs";
    const HostResult run = host.Finish();
    EXPECT_EQ(run.exit_code, c.watchdog ? 5 : 4) << run.Dump();
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), last) << run.Dump();
  }
}

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    // "pid (name) state ppid ...", where the name may hold anything.
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream rest(stat.substr(name_end + 1));
    std::string state;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) children.push_back(pid);
  }
  closedir(proc);
  return children;
}

// The exit status of our child `pid` once it has ended, or -1 when it has
// not within `timeout_ms`.
int StatusWithin(pid_t pid, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(10000);
  }
  return -1;
}

// Everything a FIFO's reader gets until its writer closes it, for at most
// `timeout_ms`.
std::string ReadFifoToEnd(int fd, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string bytes;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got > 0) bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

// A host killed while its helper writes a save it handed over whole: the
// helper still writes out every line the host printed, finishes the save
// once its file takes the bytes, and ends by itself, not by the broken
// channel's signal.
TEST(HostStoreFullTest, AHostKilledDuringASaveLosesNoLineAndNotTheSave) {
  // The helper comes to this process when the host dies, so that its end
  // can be seen.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  vantle_test::TempDir store("store-full-kill-save"), scratch("store-full-kill-save-host");
  const std::string fifo = scratch.File("screen.ppm");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Open, but read only after the kill, and smaller than the screen: the
  // save stands with its first bytes written.
  constexpr int kWidth = 64, kHeight = 48;
  const std::string header =
      "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  const size_t screen_size = header.size() + 3u * kWidth * kHeight;
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int capacity = fcntl(reader, F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  ASSERT_LT(static_cast<size_t>(capacity), screen_size);

  vantle_test::HostSession host(
      store.path(),
      WithLimit(true, {"--view", std::to_string(kWidth) + "x" + std::to_string(kHeight)}));
  host.Send({Action("init"), WaitFor({{"event", "initComplete"}})});
  ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "initComplete"}}}}));
  const std::vector<pid_t> helpers = ChildrenOf(host.pid());
  ASSERT_EQ(helpers.size(), 1u);
  host.Send({{{"$host", "saveScreen"}, {"path", fifo}}});
  // Its first bytes arrived: the host has handed all of them over (they fit
  // in the channel) and waits for the answer.
  pollfd arrived = {reader, POLLIN, 0};
  ASSERT_EQ(poll(&arrived, 1, 60000), 1);

  // Lines the host prints while the save stands.
  constexpr int kLines = 50;
  std::vector<json> refused;
  for (int k = 0; k < kLines; ++k) refused.push_back({{"$host", "teleport-" + std::to_string(k)}});
  host.Send(refused);
  const json last_refusal = {
      {"$host", "error"},
      {"text", "unknown directive \"teleport-" + std::to_string(kLines - 1) + "\""}};
  EXPECT_TRUE(host.ReadUntil(last_refusal)) << "the output stood still during the save";
  ASSERT_EQ(kill(host.pid(), SIGKILL), 0);

  const std::string saved = ReadFifoToEnd(reader, 60000);
  close(reader);
  EXPECT_EQ(saved.size(), screen_size);
  EXPECT_EQ(saved.compare(0, header.size(), header), 0);
  ASSERT_TRUE(host.ReadToEnd(60000)) << "the helper still holds the output";
  const HostResult run = host.Finish();
  EXPECT_EQ(run.HostLines("error").size(), static_cast<size_t>(kLines)) << run.Dump();
  const int status = StatusWithin(helpers[0], 60000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the helper ended with status " << status;
}

// Standard output and error sent to one file ("> log 2>&1") keep their
// order: every console line's JSON line is followed at once by its copy on
// standard error.
TEST(HostStoreFullTest, OutputAndErrorInOneFileKeepTheirOrder) {
  constexpr int kConsoleLines = 100;
  for (const bool limit : {false, true}) {
    SCOPED_TRACE(limit ? "with the helper" : "host alone");
    vantle_test::TempDir store("store-full-one-file"), scratch("store-full-one-file-host");
    std::vector<json> script = {Action("init"), WaitFor({{"event", "initComplete"}})};
    // Each is logged as a console warning that names it.
    for (int k = 0; k < kConsoleLines; ++k) script.push_back(Action("x-" + std::to_string(k)));
    // Answered after all of them.
    script.push_back({{"action", "paint"}});
    script.push_back(WaitFor({{"errorDetails", "Received a message with no 'data' property"}}));
    const std::string log = scratch.File("log");
    const HostResult run = vantle_test::RunHostToFiles(store.path(), script, log, log,
                                                       WithLimit(limit, {"--console-stderr"}));
    ASSERT_EQ(run.exit_code, 0) << run.Dump();

    std::istringstream lines(ReadWholeFile(log));
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    int in_order = 0, console = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      const json line = json::parse(all[i], nullptr, false);
      if (line.is_discarded() || !line.contains("$console")) continue;
      ++console;
      const std::string copy = "[" + line["$console"]["level"].get<std::string>() + "] " +
                               line["$console"]["text"].get<std::string>();
      if (i + 1 < all.size() && all[i + 1] == copy) ++in_order;
    }
    EXPECT_GE(console, kConsoleLines) << run.err;
    EXPECT_EQ(in_order, console) << run.err;
  }
}

// A save whose path is longer than any file's name is refused as a failed
// save, and the saves after it are whole: the array buffer's file is there,
// with the bytes its reply says, and the screen is saved.
TEST(HostStoreFullTest, APathTooLongIsRefusedAndLaterSavesAreWhole) {
  for (const bool limit : {false, true}) {
    SCOPED_TRACE(limit ? "with the helper" : "host alone");
    vantle_test::TempDir store("store-full-long-path"), scratch("store-full-long-path-host");
    const std::string buffers = scratch.File("buffers");
    ASSERT_EQ(mkdir(buffers.c_str(), 0700), 0);
    const std::string long_path = scratch.File(std::string(70000, 'x') + ".ppm");
    const std::vector<json> script = {
        Action("init"),
        WaitFor({{"event", "initComplete"}}),
        {{"$host", "saveScreen"}, {"path", long_path}},
        Action("grabFrame", {{"width", 8}, {"height", 4}}),
        WaitFor({{"event", "grabFrameComplete"}}),
        {{"$host", "saveScreen"}, {"path", scratch.File("after.ppm")}}};
    const HostResult run =
        vantle_test::RunHostJson(store.path(), script, WithLimit(limit, {"--ab-dir", buffers}));
    EXPECT_EQ(run.exit_code, 1) << "a refused line";
    const std::vector<json> errors = run.HostLines("error");
    ASSERT_EQ(errors.size(), 1u) << run.Dump();
    EXPECT_EQ(errors[0]["line"], 3);
    EXPECT_EQ(errors[0]["text"], "saveScreen: no picture, or " + long_path + " cannot be written");

    const std::vector<json> grabs = run.PageMatching({{"event", "grabFrameComplete"}});
    ASSERT_EQ(grabs.size(), 1u) << run.Dump();
    const json& grabbed = grabs[0]["data"]["frameData"];
    ASSERT_TRUE(grabbed.contains("$abFile")) << grabbed;
    EXPECT_EQ(grabbed["byteLength"], 8 * 4 * 4);
    EXPECT_EQ(SizeOf(grabbed["$abFile"].get<std::string>()), 8 * 4 * 4);

    const std::vector<json> screens = run.HostLines("saveScreen");
    ASSERT_EQ(screens.size(), 1u) << run.Dump();
    const int width = screens[0]["width"], height = screens[0]["height"];
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    EXPECT_EQ(SizeOf(scratch.File("after.ppm")),
              static_cast<long long>(header.size()) + 3LL * width * height);
  }
}

// An array buffer whose file cannot be written (its folder went away) is
// printed inline, never as a file that is not there.
TEST(HostStoreFullTest, ABufferWhoseFileCannotBeWrittenPrintsInline) {
  for (const bool limit : {false, true}) {
    SCOPED_TRACE(limit ? "with the helper" : "host alone");
    vantle_test::TempDir store("store-full-gone"), scratch("store-full-gone-host");
    const std::string buffers = scratch.File("buffers");
    ASSERT_EQ(mkdir(buffers.c_str(), 0700), 0);
    vantle_test::HostSession host(store.path(), WithLimit(limit, {"--ab-dir", buffers}));
    host.Send({Action("init"), WaitFor({{"event", "initComplete"}})});
    ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "initComplete"}}}}));
    ASSERT_EQ(rmdir(buffers.c_str()), 0);
    host.Send({Action("grabFrame", {{"width", 8}, {"height", 4}}),
               WaitFor({{"event", "grabFrameComplete"}})});
    ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "grabFrameComplete"}}}}));
    const HostResult run = host.Finish();
    const std::vector<json> grabs = run.PageMatching({{"event", "grabFrameComplete"}});
    ASSERT_EQ(grabs.size(), 1u) << run.Dump();
    const json& grabbed = grabs[0]["data"]["frameData"];
    EXPECT_FALSE(grabbed.contains("$abFile")) << grabbed;
    ASSERT_TRUE(grabbed.contains("$ab")) << grabbed;
    EXPECT_EQ(grabbed["byteLength"], 8 * 4 * 4);
  }
}

}  // namespace
