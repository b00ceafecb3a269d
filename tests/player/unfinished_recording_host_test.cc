// Recordings whose session never ended, as the page sees them through the
// host program: a recording whose host was killed mid-session loads with
// what reached the disk, shows the recorded pictures, plays its sound and
// exports a GIF; a host killed while recording a still screen loses at most
// the last second of it; an unfinished recording cut anywhere loads with the
// chunks whole before the cut, or fails to load when none is, as does a
// finished one cut before its first chunk (one ended empty still loads).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "AVI20/Read/Reader.h"
#include "AVI20/Read/Stream.h"
#include "gif_test_support.h"
#include "page_pictures.h"
#include "recording_writer.h"
#include "support/host_run.h"
#include "support/host_session.h"
#include "support/outside_tools.h"
#include "support/page_script.h"
#include "support/picture_compare.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using nlohmann::json;
using player_test::FrameData;
using player_test::Scaled;
using vantle_test::Action;
using Bytes = std::vector<uint8_t>;

json WaitFor(const json& match) { return vantle_test::WaitFor(match, 1, 30000); }

Bytes ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), {});
}

// The host program on a script, as a child process that the test kills.
class HostProcess {
 public:
  HostProcess(const std::string& store, const std::string& script) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string program = vantle_test::HostProgram();
    std::vector<std::string> args = {program, "--persistent-dir", store, "--script", script};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~HostProcess() {
    if (pid_ > 0) Kill();
  }
  bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  // True when the host was still running and the signal ended it.
  bool Kill() {
    kill(pid_, SIGKILL);
    int status = 0;
    const bool reaped = waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return reaped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = -1;
};

constexpr int kWidth = 320, kHeight = 240, kFps = 20, kFrames = 50;
// The picture the page sends as frame k.
Bytes Picture(int k) { return vantle_test::BusyPicture(kWidth, kHeight, k); }

struct Chunk {
  int stream;
  uint64_t end;  // the first byte after its data and pad byte
  uint64_t bytes;
};

std::string Probe(const std::vector<std::string>& args, const std::string& path) {
  std::vector<std::string> argv = {"ffprobe", "-v", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(path);
  const vantle_test::CommandResult run = vantle_test::RunCommand(argv);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return run.out;
}

// The chunks of an AVI file that lie whole in its first `size` bytes, as
// ffprobe lists them.
std::vector<Chunk> ProbeChunks(const std::string& path, uint64_t size) {
  std::vector<Chunk> chunks;
  const json probed =
      json::parse(Probe({"-show_entries", "packet=stream_index,pos,size", "-of", "json"}, path));
  for (const json& packet : probed["packets"]) {
    const uint64_t bytes = std::stoull(packet["size"].get<std::string>());
    const uint64_t end = std::stoull(packet["pos"].get<std::string>()) + bytes + (bytes & 1);
    if (end <= size) chunks.push_back({packet["stream_index"].get<int>(), end, bytes});
  }
  return chunks;
}

// Seconds of sound in `bytes` of the file's sound stream, by its byte rate.
double SoundSeconds(const std::string& path, uint64_t bytes) {
  const std::string rate =
      Probe({"-select_streams", "a:0", "-show_entries", "stream=bit_rate", "-of", "csv=p=0"}, path);
  return double(bytes) * 8 / std::stod(rate);
}

// The recording the first host leaves when it is killed mid-session: fifty
// pictures at 20 fps, every one a keyframe, and 22050 Hz sound, sent at
// once; the host is killed once the file has grown well past its head.
std::string RecordAndKill(const vantle_test::TempDir& store, const vantle_test::TempDir& scratch) {
  std::vector<json> script = {Action("init"), WaitFor({{"event", "initComplete"}}),
                              Action("beginWrite", {{"fileName", "killed.avi"},
                                                    {"video",
                                                     {{"width", kWidth},
                                                      {"height", kHeight},
                                                      {"FPS", kFps},
                                                      {"keyframeRate", 1},
                                                      {"compressionSetting", 2}}},
                                                    {"audio",
                                                     {{"bitDepth", 16},
                                                      {"channelCount", 1},
                                                      {"inputSampleRate", 22050},
                                                      {"outputSampleRate", 22050}}}}),
                              WaitFor({{"event", "beginWriteComplete"}})};
  for (int k = 0; k < kFrames; ++k) {
    const Bytes picture = Picture(k);
    // 1 ms into its period: slot k however a stamp is rounded.
    script.push_back(Action(
        "receiveFrame", {{"width", kWidth},
                         {"height", kHeight},
                         {"timeStampMS", k * 1000 / kFps + 1},
                         {"buffer",
                          {{"$abFile", scratch.WriteFile("f" + std::to_string(k), picture.data(),
                                                         picture.size())}}}}));
    if (k % 2 == 0) {  // 0.1 s of a 440 Hz tone with each second picture
      std::vector<float> tone(2205);
      for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2 * M_PI * 440 * double(k / 2 * 2205 + i) / 22050));
      const std::string file =
          scratch.WriteFile("s" + std::to_string(k), tone.data(), tone.size() * sizeof(float));
      script.push_back(Action("receiveAudioBuffer", {{"channelData", {{{"$abFile", file}}}}}));
    }
  }
  // The session stays open until the host is killed.
  script.push_back(vantle_test::WaitFor({{"event", "never"}}, 1, 120000));
  const std::string script_path = scratch.File("record.jsonl");
  {
    std::ofstream out(script_path);
    for (const json& line : script) out << line.dump() << "\n";
  }

  const std::string path = store.File("killed.avi");
  HostProcess host(store.path(), script_path);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::error_code error;
  while (std::filesystem::file_size(path, error) < 1536 * 1024 || error) {
    if (!host.Running() || std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the recording did not grow to 1.5 MB";
      return path;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(host.Kill());
  return path;
}

TEST(UnfinishedRecordingTest, AKilledRecordingLoadsPlaysAndExportsWhatReachedTheDisk) {
  VANTLE_REQUIRE_TOOL("ffprobe");
  vantle_test::TempDir store("unfinished-store"), scratch("unfinished-scratch");
  const std::string path = RecordAndKill(store, scratch);
  if (testing::Test::HasFailure()) return;
  const Bytes killed = ReadFile(path);
  int frames = 0;
  uint64_t sound_bytes = 0;
  for (const Chunk& c : ProbeChunks(path, killed.size())) {
    if (c.stream == 0) ++frames;
    else sound_bytes += c.bytes;
  }
  ASSERT_GE(frames, 4);
  ASSERT_GT(sound_bytes, 0u);
  const double sound_seconds = SoundSeconds(path, sound_bytes);
  SCOPED_TRACE(testing::Message() << frames << " pictures and " << sound_seconds
                                  << " s of sound on disk, " << killed.size() << " bytes");

  const std::vector<int> shown = {0, frames / 2, frames - 1};
  std::vector<json> script = {Action("init"), WaitFor({{"event", "initComplete"}}),
                              Action("load", {{"fileName", "killed.avi"}}),
                              WaitFor({{"event", "loadComplete"}})};
  for (int k : shown) {
    script.push_back(Action("seek", {{"time", (k + 0.5) / kFps}}));
    script.push_back(Action("grabFrame", {{"width", kWidth}, {"height", kHeight}}));
    script.push_back(WaitFor({{"event", "grabFrameComplete"}}));
  }
  const std::string speaker = scratch.File("speaker.wav");
  for (const json& line : std::vector<json>{Action("seek", {{"time", 0}}),
                                            Action("play"),
                                            {{"$host", "sleep"}, {"ms", 500}},
                                            Action("pause"),
                                            {{"$host", "saveAudio"}, {"path", speaker}},
                                            Action("createGif", {{"inputFilePath", "killed.avi"},
                                                                 {"outputFilePath", "killed.gif"},
                                                                 {"width", 80},
                                                                 {"height", 60},
                                                                 {"fps", 10},
                                                                 {"startMs", 0},
                                                                 {"endMs", 200}}),
                                            WaitFor({{"event", "createGifComplete"}})})
    script.push_back(line);
  const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();

  const std::vector<json> loads = run.PageMatching({{"event", "loadComplete"}});
  ASSERT_EQ(loads.size(), 1u) << run.Dump();
  ASSERT_EQ(loads[0]["errorCode"], "none") << run.Dump();
  const json& data = loads[0]["data"];
  EXPECT_EQ(data["width"], kWidth);
  EXPECT_EQ(data["height"], kHeight);
  EXPECT_EQ(data["fps"], double(kFps));
  EXPECT_NEAR(data["duration"].get<double>(), std::max(double(frames) / kFps, sound_seconds), 1.0);

  const std::vector<json> grabs = run.PageMatching({{"event", "grabFrameComplete"}});
  ASSERT_EQ(grabs.size(), shown.size()) << run.Dump();
  for (size_t n = 0; n < shown.size(); ++n)
    EXPECT_GE(vantle_test::RgbPsnr(FrameData(grabs[n]), Picture(shown[n])), 40.0)
        << "frame " << shown[n];

  std::ifstream wav(speaker, std::ios::binary);
  const Bytes sound((std::istreambuf_iterator<char>(wav)), {});
  int peak = 0;
  for (size_t at = 44; at + 1 < sound.size(); at += 2) {
    int16_t sample;
    std::memcpy(&sample, &sound[at], 2);
    peak = std::max(peak, std::abs(int(sample)));
  }
  EXPECT_GT(peak, 8000) << "the recorded tone plays";

  EXPECT_EQ(run.PageMatching({{"event", "createGifComplete"}, {"errorCode", "none"}}).size(), 1u)
      << run.Dump();
  const GifTest::DecodedGif gif = GifTest::DecodeGif(store.File("killed.gif"));
  ASSERT_TRUE(gif.ok);
  ASSERT_EQ(gif.images.size(), 2u);  // frames 0 and 2, at 0 and 100 ms
  const std::vector<std::vector<GifTest::Rgb>> composite = GifTest::Composite(gif);
  for (size_t n = 0; n < 2; ++n) {
    const Bytes want = Scaled(Picture(int(2 * n)), pp::Size(kWidth, kHeight), pp::Size(80, 60));
    Bytes got;
    for (const GifTest::Rgb& c : composite[n]) got.insert(got.end(), {c.r, c.g, c.b, 255});
    EXPECT_GE(vantle_test::RgbPsnr(got, want), 25.0) << "image " << n;
  }
  EXPECT_EQ(ReadFile(path), killed) << "loading never writes";
}

TEST(UnfinishedRecordingTest, AHostKilledOnAStillScreenLosesAtMostTheLastSecond) {
  // A still screen codes into chunks so small that many seconds of them
  // would wait in the file's write block; what was written reaches the file
  // within a second all the same, also once the pictures stop. The page
  // hands over 20 s of pictures in real time, and the host is killed 2 s
  // after the last.
  constexpr int kStillFps = 30, kStillFrames = 20 * kStillFps;
  vantle_test::TempDir store("unfinished-still"), scratch("unfinished-still-scratch");
  const Bytes still = vantle_test::BusyPicture(64, 48, 0);
  const std::string picture = scratch.WriteFile("still", still.data(), still.size());
  vantle_test::HostSession host(store.path());
  host.Send({Action("init")});
  ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "initComplete"}}}}));
  host.Send(
      {Action("beginWrite", {{"fileName", "still.avi"},
                             {"video", {{"width", 64}, {"height", 48}, {"FPS", kStillFps}}}})});
  ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "beginWriteComplete"}}}}));
  const auto start = std::chrono::steady_clock::now();
  auto due = [&](int k) {
    return start + std::chrono::microseconds(int64_t(k) * 1000000 / kStillFps);
  };
  for (int k = 0; k < kStillFrames; ++k) {
    std::this_thread::sleep_until(due(k));
    host.Send({Action("receiveFrame", {{"width", 64},
                                       {"height", 48},
                                       {"timeStampMS", k * 1000.0 / kStillFps},
                                       {"buffer", {{"$abFile", picture}}}})});
  }
  std::this_thread::sleep_until(due(kStillFrames - 1) + std::chrono::seconds(2));
  ASSERT_EQ(kill(host.pid(), SIGKILL), 0);
  host.Finish();

  EXPECT_GE(vantle_test::LoadedDuration(store.path(), "still.avi"), 18.5);
}

// A page that stops sending for ten seconds and then goes on: the no-change
// chunks that stand for the quiet stretch are written as soon as the first
// picture after it comes, and reach the file at once, so a host killed
// within the second after the page resumed keeps the stretch, also when
// that picture is the only one (its own chunk waits for the next picture or
// the idle second) or the kill comes right after it. 64x48 pictures at
// 30 fps, each with its thirtieth of a second of sound, handed over in real
// time: 2 s, 10 s of nothing, then pictures again until the kill, or one.
struct QuietStretch {
  int killAfterMs;    // after the first picture that ends the stretch
  bool picturesGoOn;  // or that picture is the last
};

void PrintTo(const QuietStretch& c, std::ostream* out) {
  *out << "kill " << c.killAfterMs << " ms after the first picture, "
       << (c.picturesGoOn ? "pictures going on" : "no picture after it");
}

class QuietStretchTest : public ::testing::TestWithParam<QuietStretch> {};

TEST_P(QuietStretchTest, AHostKilledRightAfterTheStretchKeepsIt) {
  constexpr int kFps = 30, kRate = 44100, kBefore = 2 * kFps, kResume = 12 * kFps;
  const QuietStretch c = GetParam();
  vantle_test::TempDir store("unfinished-quiet"), scratch("unfinished-quiet-scratch");
  const Bytes still = vantle_test::BusyPicture(64, 48, 0);
  const std::string picture = scratch.WriteFile("still", still.data(), still.size());
  std::vector<float> tone(kRate / kFps);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = float(0.25 * std::sin(0.06 * double(i)));
  const std::string sound = scratch.WriteFile("sound", tone.data(), tone.size() * 4);
  vantle_test::HostSession host(store.path());
  host.Send({Action("init")});
  ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "initComplete"}}}}));
  host.Send({Action("beginWrite", {{"fileName", "quiet.avi"},
                                   {"video", {{"width", 64}, {"height", 48}, {"FPS", kFps}}},
                                   {"audio",
                                    {{"bitDepth", 16},
                                     {"channelCount", 1},
                                     {"inputSampleRate", kRate},
                                     {"outputSampleRate", 22050}}}})});
  ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "beginWriteComplete"}}}}));
  const auto start = std::chrono::steady_clock::now();
  auto due = [&](int k) { return start + std::chrono::microseconds(int64_t(k) * 1000000 / kFps); };
  auto send = [&](int k) {
    std::this_thread::sleep_until(due(k));
    host.Send({Action("receiveFrame", {{"width", 64},
                                       {"height", 48},
                                       {"timeStampMS", k * 1000.0 / kFps},
                                       {"buffer", {{"$abFile", picture}}}}),
               Action("receiveAudioBuffer", {{"channelData", {{{"$abFile", sound}}}}})});
  };
  for (int k = 0; k < kBefore; ++k) send(k);
  const auto kill_at = due(kResume) + std::chrono::milliseconds(c.killAfterMs);
  send(kResume);
  for (int k = kResume + 1; c.picturesGoOn && due(k) < kill_at; ++k) send(k);
  std::this_thread::sleep_until(kill_at);
  ASSERT_EQ(kill(host.pid(), SIGKILL), 0);
  host.Finish();

  // Of 12 s and the time to the kill, at most about a second is lost.
  EXPECT_GE(vantle_test::LoadedDuration(store.path(), "quiet.avi"), 11.7);
}

INSTANTIATE_TEST_SUITE_P(KilledAfterMs, QuietStretchTest,
                         ::testing::Values(QuietStretch{700, true}, QuietStretch{950, true},
                                           QuietStretch{50, true}, QuietStretch{700, false}),
                         [](const ::testing::TestParamInfo<QuietStretch>& info) {
                           return std::to_string(info.param.killAfterMs) +
                                  (info.param.picturesGoOn ? "ms_PicturesGoOn" : "ms_OnePicture");
                         });

// One stream's chunks as the reader lists them in a finished file.
struct Listed {
  std::vector<uint64_t> ends;  // the first byte after each chunk's data (a pad byte may lack)
  std::vector<uint64_t> bytes;
  AVI20::Read::MediaStreamInfo info;
};

std::vector<Listed> ListChunks(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  AVI20::Read::Stream stream(file);
  AVI20::Read::Reader reader(stream);
  std::vector<Listed> streams;
  for (AVI20::Read::MediaStreamReader r :
       {reader.FirstVideoStreamReader(), reader.FirstAudioStreamReader()}) {
    Listed listed;
    listed.info = r.StreamInfo();
    for (unsigned i = 0; i < r.NumFrames(); ++i) {
      listed.ends.push_back(r.FrameStreamPos(i) + r.FrameSize(i));
      listed.bytes.push_back(r.FrameSize(i));
    }
    streams.push_back(listed);
  }
  return streams;
}

TEST(UnfinishedRecordingTest, ACutUnfinishedRecordingLoadsTheChunksWholeBeforeTheCut) {
  vantle_test::TempDir store("unfinished-cuts");
  player_test::RecordingPlan plan = {player_test::Picture(64, 32, 30, 10, 5),
                                     player_test::Tone(22050, 1, 3.0)};
  ASSERT_TRUE(player_test::WriteRecording(store.File("finished.avi"), plan));
  plan.finished = false;
  ASSERT_TRUE(player_test::WriteRecording(store.File("unfinished.avi"), plan));
  const Bytes unfinished = ReadFile(store.File("unfinished.avi"));
  const std::vector<Listed> listed = ListChunks(store.File("finished.avi"));
  ASSERT_EQ(listed.size(), 2u);
  ASSERT_EQ(listed[0].ends.size(), 30u);
  const double sound_rate = listed[1].info._WaveFormat._Format.nAvgBytesPerSec;

  // Cuts in the head and all over the chunks, at a chunk's end and just
  // short of it.
  const uint64_t first = listed[0].ends[0] - listed[0].bytes[0] - 8;
  std::vector<uint64_t> cuts = {0, 5000, 70000, first + 7};
  for (uint64_t cut = first + 8; cut < unfinished.size(); cut += (unfinished.size() - first) / 36)
    cuts.push_back(cut);
  cuts.push_back(listed[0].ends[11]);
  cuts.push_back(listed[0].ends[11] - 1);
  cuts.push_back(unfinished.size());
  struct Expected {
    std::string name;
    int frames = 0;
    double seconds = 0;
  };
  std::vector<Expected> expected;
  std::vector<json> script = {Action("init"), WaitFor({{"event", "initComplete"}})};
  for (const uint64_t cut : cuts) {
    Expected e;
    e.name = "cut" + std::to_string(cut) + ".avi";
    std::ofstream(store.File(e.name), std::ios::binary)
        .write(reinterpret_cast<const char*>(unfinished.data()), std::streamsize(cut));
    uint64_t sound_bytes = 0;
    for (size_t i = 0; i < listed[0].ends.size() && listed[0].ends[i] <= cut; ++i) ++e.frames;
    for (size_t i = 0; i < listed[1].ends.size() && listed[1].ends[i] <= cut; ++i)
      sound_bytes += listed[1].bytes[i];
    e.seconds = std::max(e.frames / 10.0, sound_bytes / sound_rate);
    script.push_back(Action("load", {{"fileName", e.name}}));
    script.push_back(WaitFor({{"event", "loadComplete"}}));
    if (e.frames > 0) {  // the last whole picture
      script.push_back(Action("seek", {{"time", (e.frames - 0.5) / 10}}));
      script.push_back(Action("grabFrame", {{"width", 64}, {"height", 32}}));
      script.push_back(WaitFor({{"event", "grabFrameComplete"}}));
    }
    expected.push_back(e);
  }
  const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();

  const std::vector<json> loads = run.PageMatching({{"event", "loadComplete"}});
  const std::vector<json> grabs = run.PageMatching({{"event", "grabFrameComplete"}});
  ASSERT_EQ(loads.size(), expected.size()) << run.Dump();
  size_t grab = 0, refused = 0;
  for (size_t n = 0; n < expected.size(); ++n) {
    const Expected& e = expected[n];
    SCOPED_TRACE(e.name);
    if (e.seconds == 0) {
      EXPECT_EQ(loads[n], (json{{"event", "loadComplete"},
                                {"errorCode", "fileIoError"},
                                {"errorDetails", "Failed to load file: " + e.name}}));
      ++refused;
      continue;
    }
    ASSERT_EQ(loads[n]["errorCode"], "none");
    EXPECT_NEAR(loads[n]["data"]["duration"].get<double>(), e.seconds, 1e-9);
    EXPECT_EQ(loads[n]["data"]["width"], 64);
    EXPECT_EQ(loads[n]["data"]["fps"], 10.0);
    if (e.frames == 0) continue;
    ASSERT_LT(grab, grabs.size());
    EXPECT_GE(vantle_test::RgbPsnr(FrameData(grabs[grab++]),
                                   player_test::TestPicture(64, 32, e.frames - 1)),
              40.0);
  }
  EXPECT_EQ(refused, 5u);  // the cuts in the head and the first inside the first chunk
}

// A finished recording cut before its first chunk is whole has nothing to
// play: its load fails as that of an unfinished one without a whole chunk
// does, wherever the cut lies in the head. Cut just after its first chunk,
// it plays that picture; a recording that was ended with nothing in it is
// whole and loads, empty.
TEST(UnfinishedRecordingTest, AFinishedRecordingCutBeforeItsFirstChunkDoesNotLoad) {
  vantle_test::TempDir store("finished-cuts");
  ASSERT_TRUE(player_test::WriteRecording(store.File("finished.avi"),
                                          {player_test::Picture(64, 32, 30, 10, 5), {}}));
  ASSERT_TRUE(player_test::WriteRecording(
      store.File("sound.avi"),
      {player_test::Picture(64, 32, 30, 10, 5), player_test::Tone(22050, 1, 3.0)}));
  ASSERT_TRUE(player_test::WriteRecording(store.File("empty.avi"),
                                          {player_test::Picture(64, 32, 0, 10, 5), {}}));
  ASSERT_TRUE(player_test::WriteRecording(
      store.File("empty-sound.avi"),
      {player_test::Picture(64, 32, 0, 10, 5), player_test::Tone(22050, 1, 0.0)}));
  const std::vector<Listed> listed = ListChunks(store.File("finished.avi"));
  ASSERT_EQ(listed.size(), 2u);
  ASSERT_EQ(listed[0].ends.size(), 30u);
  const uint64_t first_end = listed[0].ends[0];
  const uint64_t first = first_end - listed[0].bytes[0] - 8;
  ASSERT_GT(first, 20000u) << "the cuts below lie before the first chunk";

  struct Case {
    std::string source;
    uint64_t cut;
    bool loads;
  };
  const Case cases[] = {
      // In the headers, before the streams' headers are whole; in the
      // stream index; before the first chunk; inside it.
      {"finished.avi", 100, false},
      {"finished.avi", 1000, false},
      {"finished.avi", 8192, false},
      {"finished.avi", 20000, false},
      {"finished.avi", first, false},
      {"finished.avi", first + 7, false},
      {"finished.avi", first_end - 1, false},
      {"sound.avi", 1000, false},
      {"sound.avi", 20000, false},
      {"finished.avi", first_end, true},
  };
  std::vector<json> script = {Action("init"), WaitFor({{"event", "initComplete"}})};
  std::vector<std::string> names;
  for (const Case& c : cases) {
    const Bytes whole = ReadFile(store.File(c.source));
    ASSERT_LE(c.cut, whole.size());
    const std::string name = "cut" + std::to_string(names.size()) + "-" + c.source;
    std::ofstream(store.File(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()), std::streamsize(c.cut));
    names.push_back(name);
  }
  names.push_back("empty.avi");
  names.push_back("empty-sound.avi");
  for (const std::string& name : names) {
    script.push_back(Action("load", {{"fileName", name}}));
    script.push_back(WaitFor({{"event", "loadComplete"}}));
  }
  // The one whole chunk is the picture shown.
  script.push_back(Action("load", {{"fileName", names[std::size(cases) - 1]}}));
  script.push_back(WaitFor({{"event", "loadComplete"}}));
  script.push_back(Action("grabFrame", {{"width", 64}, {"height", 32}}));
  script.push_back(WaitFor({{"event", "grabFrameComplete"}}));
  const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();

  const std::vector<json> loads = run.PageMatching({{"event", "loadComplete"}});
  ASSERT_EQ(loads.size(), names.size() + 1) << run.Dump();
  for (size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(names[n]);
    if (!cases[n].loads) {
      EXPECT_EQ(loads[n], (json{{"event", "loadComplete"},
                                {"errorCode", "fileIoError"},
                                {"errorDetails", "Failed to load file: " + names[n]}}));
      continue;
    }
    ASSERT_EQ(loads[n]["errorCode"], "none");
    EXPECT_DOUBLE_EQ(loads[n]["data"]["duration"].get<double>(), 0.1);
  }
  for (size_t n = std::size(cases); n < names.size(); ++n) {
    SCOPED_TRACE(names[n]);
    ASSERT_EQ(loads[n]["errorCode"], "none");
    EXPECT_EQ(loads[n]["data"]["duration"], 0.0);
  }
  const std::vector<json> grabs = run.PageMatching({{"event", "grabFrameComplete"}});
  ASSERT_EQ(grabs.size(), 1u) << run.Dump();
  EXPECT_GE(vantle_test::RgbPsnr(FrameData(grabs[0]), player_test::TestPicture(64, 32, 0)), 40.0);
}

}  // namespace
