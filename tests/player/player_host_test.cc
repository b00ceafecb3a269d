// The player as a page sees it, through the host program: replies, grabbed
// frames, the painted plug-in area and the sound the output played.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "page_pictures.h"
#include "recording_writer.h"
#include "support/host_run.h"
#include "support/host_session.h"
#include "support/page_script.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using player_test::FrameData;
using player_test::Picture;
using player_test::RecordingPlan;
using player_test::Scaled;
using player_test::Tone;
using vantle_test::Action;

json WaitFor(const json& match, int count = 1) { return vantle_test::WaitFor(match, count, 20000); }
json Init() { return Action("init"); }
json InitDone() { return WaitFor({{"event", "initComplete"}}); }

json Completion(const std::string& action, const std::string& code, const std::string& text) {
  return {{"event", action + "Complete"}, {"errorCode", code}, {"errorDetails", text}};
}
json Error(const std::string& code, const std::string& text) {
  return {{"errorCode", code}, {"errorDetails", text}};
}

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Luma PSNR of two R, G, B pictures with 3 or 4 bytes a pixel.
double Psnr(const uint8_t* a, int a_step, const uint8_t* b, int b_step, size_t pixels) {
  double sum = 0;
  for (size_t i = 0; i < pixels; ++i, a += a_step, b += b_step) {
    const double d =
        (0.299 * a[0] + 0.587 * a[1] + 0.114 * a[2]) - (0.299 * b[0] + 0.587 * b[1] + 0.114 * b[2]);
    sum += d * d;
  }
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(pixels) / sum);
}

struct Screen {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// The host's saved screen (P6 PPM).
Screen ReadPpm(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  Screen screen;
  file >> magic >> screen.width >> screen.height >> maximum;
  file.get();
  screen.rgb.resize(size_t(screen.width) * screen.height * 3);
  file.read(reinterpret_cast<char*>(screen.rgb.data()), std::streamsize(screen.rgb.size()));
  EXPECT_EQ(magic, "P6");
  return screen;
}

// The samples of the host's saved sound (a 44-byte WAV header, stereo).
std::vector<int16_t> ReadWav(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
  if (bytes.size() < 44) return {};
  std::vector<int16_t> samples((bytes.size() - 44) / 2);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}

class PlayerHostTest : public ::testing::Test {
 protected:
  std::string Record(const std::string& name, const RecordingPlan& plan) {
    EXPECT_TRUE(player_test::WriteRecording(store_.File(name), plan));
    return name;
  }
  vantle_test::HostResult Run(const std::vector<json>& script,
                              const std::vector<std::string>& args = {}) {
    vantle_test::HostResult result = vantle_test::RunHostJson(store_.path(), script, args);
    EXPECT_EQ(result.exit_code, 0) << result.Dump();
    return result;
  }

  vantle_test::TempDir store_{"player-host-store"};
  vantle_test::TempDir out_{"player-host-out"};
};

TEST_F(PlayerHostTest, LoadRepliesWithTheRecordingsDescription) {
  Record("clip.avi", {Picture(64, 32, 20, 10, 15), Tone(22050, 1, 1.5)});
  Record("sound.avi", {std::nullopt, Tone(44100, 2, 1.25, 440, false)});
  std::vector<json> script = {Init(), InitDone()};
  const json requests[] = {{{"fileName", "clip.avi"}},
                           {{"fileName", "sound.avi"}},
                           {{"fileName", "gone.avi"}},
                           {{"name", "clip.avi"}},
                           // The name of clip.avi as replies write it.
                           {{"fileName", "/persistent/clip.avi"}},
                           // Not clip.avi: the text must not end at the NUL.
                           {{"fileName", std::string("clip.avi\0x", 10)}}};
  for (const json& data : requests) {
    script.push_back(Action("load", data));
    script.push_back(WaitFor({{"event", "loadComplete"}}));
  }
  const auto result = Run(script);
  const auto loads = result.PageMatching({{"event", "loadComplete"}});
  ASSERT_EQ(loads.size(), std::size(requests)) << result.Dump();
  EXPECT_EQ(loads[0], json::parse(R"({"event":"loadComplete","errorCode":"none","errorDetails":"",
      "data":{"duration":2.0,"width":64,"height":32,"fps":10.0}})"));
  EXPECT_TRUE(loads[0]["data"]["duration"].is_number_float());
  EXPECT_TRUE(loads[0]["data"]["fps"].is_number_float());
  EXPECT_TRUE(loads[0]["data"]["width"].is_number_integer());
  EXPECT_EQ(loads[1], json::parse(R"({"event":"loadComplete","errorCode":"none","errorDetails":"",
      "data":{"duration":1.25}})"));
  EXPECT_EQ(loads[2], json::parse(R"({"event":"loadComplete","errorCode":"fileIoError",
      "errorDetails":"Failed to load file: gone.avi"})"));
  EXPECT_EQ(loads[3], json::parse(R"({"event":"loadComplete","errorCode":"parameterError",
      "errorDetails":"Load action requires a 'fileName' property"})"));
  EXPECT_EQ(loads[4], loads[0]);
  EXPECT_EQ(loads[5], json::parse(R"({"event":"loadComplete","errorCode":"fileIoError",
      "errorDetails":"Failed to load file: clip.avi\\0x"})"));
}

TEST_F(PlayerHostTest, ASeekThenAGrabHandsOverTheRecordedPicture) {
  Record("clip.avi", {Picture(64, 32, 30, 10, 15), std::nullopt});
  const auto result = Run({Init(), InitDone(), Action("load", {{"fileName", "clip.avi"}}),
                           WaitFor({{"event", "loadComplete"}}), Action("seek", {{"time", 1.25}}),
                           Action("grabFrame", {{"width", 64}, {"height", 32}}),
                           Action("grabFrame", {{"width", 40}, {"height", 24}}),
                           WaitFor({{"event", "grabFrameComplete"}}, 2)});
  const auto grabs = result.PageMatching({{"event", "grabFrameComplete"}});
  ASSERT_EQ(grabs.size(), 2u) << result.Dump();
  for (const json& grab : grabs) EXPECT_EQ(grab["errorCode"], "none");

  // Frame 12 (1.25 s at 10 fps), R, G, B, A, rows of 4 x width bytes.
  const std::vector<uint8_t> own = FrameData(grabs[0]);
  ASSERT_EQ(own.size(), 64u * 32 * 4);
  const std::vector<uint8_t> recorded = player_test::TestPicture(64, 32, 12);
  EXPECT_GE(Psnr(own.data(), 4, recorded.data(), 4, 64 * 32), 40.0);
  for (int k : {11, 13}) {
    const std::vector<uint8_t> other = player_test::TestPicture(64, 32, k);
    EXPECT_LT(Psnr(own.data(), 4, other.data(), 4, 64 * 32), 40.0) << "not frame " << k;
  }
  for (size_t i = 3; i < own.size(); i += 4) ASSERT_EQ(own[i], 255) << "opaque";

  // Another size is the same picture, scaled.
  const std::vector<uint8_t> small = FrameData(grabs[1]);
  ASSERT_EQ(small.size(), 40u * 24 * 4);
  const std::vector<uint8_t> expected = Scaled(own, pp::Size(64, 32), pp::Size(40, 24));
  EXPECT_GE(Psnr(small.data(), 4, expected.data(), 4, 40 * 24), 45.0);
}

TEST_F(PlayerHostTest, APaintShowsTheFrameAtTheClockDrawnToTheAreaSize) {
  Record("clip.avi", {Picture(64, 32, 30, 10, 15), std::nullopt});
  const std::string same = out_.File("same.ppm"), wide = out_.File("wide.ppm");
  const auto result = Run({Init(),
                           InitDone(),
                           Action("load", {{"fileName", "clip.avi"}}),
                           WaitFor({{"event", "loadComplete"}}),
                           Action("seek", {{"time", 2.05}}),
                           // The grab's reply tells that the frame has been decoded; a paint draws
                           // the latest decoded frame.
                           Action("grabFrame", {{"width", 64}, {"height", 32}}),
                           WaitFor({{"event", "grabFrameComplete"}}),
                           Action("paint"),
                           Action("paint"),
                           {{"$host", "saveScreen"}, {"path", same}},
                           // A new area size paints at once; the grab's reply comes after that
                           // paint has been flushed.
                           {{"$host", "view"}, {"width", 96}, {"height", 80}},
                           Action("grabFrame", {{"width", 1}, {"height", 1}}),
                           WaitFor({{"event", "grabFrameComplete"}}),
                           {{"$host", "saveScreen"}, {"path", wide}}},
                          {"--view", "64x32"});
  ASSERT_EQ(result.PageMatching({{"errorCode", "ppapiError"}}).size(), 0u) << result.Dump();

  const Screen shown = ReadPpm(same);
  ASSERT_EQ(shown.width, 64);
  ASSERT_EQ(shown.height, 32);
  const std::vector<uint8_t> recorded = player_test::TestPicture(64, 32, 20);
  EXPECT_GE(Psnr(shown.rgb.data(), 3, recorded.data(), 4, 64 * 32), 40.0);

  // The area's own size: the frame stretched over all of it.
  const Screen stretched = ReadPpm(wide);
  ASSERT_EQ(stretched.width, 96);
  ASSERT_EQ(stretched.height, 80);
  const std::vector<uint8_t> own =
      FrameData(result.PageMatching({{"event", "grabFrameComplete"}})[0]);
  const std::vector<uint8_t> expected = Scaled(own, pp::Size(64, 32), pp::Size(96, 80));
  EXPECT_GE(Psnr(stretched.rgb.data(), 3, expected.data(), 4, 96 * 80), 45.0);
}

// The test picture (of frames 0 to frames - 1) a grab shows.
int GrabbedPicture(const json& reply, int width, int height, int frames) {
  const std::vector<uint8_t> rgba = FrameData(reply);
  if (rgba.size() != size_t(width) * height * 4) return -1;
  return player_test::ClosestTestPicture(rgba.data(), 4, false, width, height, frames);
}

// The test picture the host's saved screen shows.
int ScreenPicture(const std::string& path, int frames) {
  const Screen screen = ReadPpm(path);
  return player_test::ClosestTestPicture(screen.rgb.data(), 3, false, screen.width, screen.height,
                                         frames);
}

// A grab shows the picture of the position it was asked at, whatever the
// page asks for after it before it is answered; painting shows the newest
// position.
TEST_F(PlayerHostTest, AGrabShowsThePictureOfItsOwnRequest) {
  Record("clip.avi", {Picture(64, 32, 300, 30, 30), std::nullopt});  // 10 s
  const json grab = Action("grabFrame", {{"width", 64}, {"height", 32}});
  const auto grabbed = [](int count) { return WaitFor({{"event", "grabFrameComplete"}}, count); };
  const std::string screen = out_.File("screen.ppm");
  std::vector<json> script = {Init(), InitDone(), Action("load", {{"fileName", "clip.avi"}}),
                              WaitFor({{"event", "loadComplete"}})};
  // Pairs sent without waiting.
  for (double time : {1.0, 5.0, 2.0, 7.5}) {
    script.push_back(Action("seek", {{"time", time}}));
    script.push_back(grab);
  }
  for (const json& line :
       std::vector<json>{grabbed(4),
                         // The picture of 1 s decoded already, and a seek right after the grab.
                         Action("seek", {{"time", 1.0}}),
                         grab,
                         grabbed(1),
                         grab,
                         Action("seek", {{"time", 8.0}}),
                         grab,
                         grabbed(2),
                         Action("paint"),
                         {{"$host", "saveScreen"}, {"path", screen}}})
    script.push_back(line);
  const auto result = Run(script, {"--view", "64x32"});
  const auto grabs = result.PageMatching({{"event", "grabFrameComplete"}});
  ASSERT_EQ(grabs.size(), 7u) << result.Dump();
  std::vector<int> shown;
  for (const json& reply : grabs) shown.push_back(GrabbedPicture(reply, 64, 32, 300));
  EXPECT_EQ(shown, (std::vector<int>{30, 150, 60, 225, 30, 30, 240}));
  EXPECT_EQ(ScreenPicture(screen, 300), 240);
}

// On the stopped clock ten steps of 100 ms make a second: at each whole
// second of a 30 fps recording the position reported is that second, and a
// grab and a paint show the second's first frame, not the frame before.
TEST_F(PlayerHostTest, OnTheStoppedClockEachWholeSecondShowsItsFirstFrame) {
  Record("clip.avi", {Picture(32, 16, 330, 30, 30), std::nullopt});  // 11 s
  std::vector<json> script = {Init(), InitDone(), Action("load", {{"fileName", "clip.avi"}}),
                              WaitFor({{"event", "loadComplete"}}), Action("play")};
  for (int second = 1; second <= 10; ++second) {
    for (int step = 0; step < 10; ++step)
      script.push_back({{"$host", "clock"}, {"advanceMs", 100}});
    script.push_back(Action("grabFrame", {{"width", 32}, {"height", 16}}));
    script.push_back(WaitFor({{"event", "grabFrameComplete"}}));
    script.push_back(Action("paint"));
    script.push_back(
        {{"$host", "saveScreen"}, {"path", out_.File(std::to_string(second) + ".ppm")}});
  }
  const auto result = Run(script, {"--view", "32x16", "--clock", "manual"});
  const auto grabs = result.PageMatching({{"event", "grabFrameComplete"}});
  ASSERT_EQ(grabs.size(), 10u) << result.Dump();
  std::vector<double> positions;
  for (const json& report : result.PageMatching({{"event", "positionUpdated"}}))
    positions.push_back(report["data"]["position"].get<double>());
  std::vector<double> seconds;
  std::vector<int> firsts, grabbed, painted;
  for (int second = 1; second <= 10; ++second) {
    seconds.push_back(second);
    firsts.push_back(30 * second);
    grabbed.push_back(GrabbedPicture(grabs[second - 1], 32, 16, 330));
    painted.push_back(ScreenPicture(out_.File(std::to_string(second) + ".ppm"), 330));
  }
  // Each grab and each paint reports the position: the same second twice.
  std::vector<double> twice;
  for (double second : seconds) twice.insert(twice.end(), {second, second});
  EXPECT_EQ(positions, twice);
  EXPECT_EQ(grabbed, firsts);
  EXPECT_EQ(painted, firsts);
}

// The flushes the browser showed, as {w, h} pairs in order.
std::vector<std::pair<int, int>> Flushes(const vantle_test::HostResult& result) {
  std::vector<std::pair<int, int>> flushes;
  for (const json& line : result.lines) {
    if (line.is_object() && line.contains("$flush"))
      flushes.emplace_back(line["$flush"]["w"].get<int>(), line["$flush"]["h"].get<int>());
  }
  return flushes;
}

// A grab and its reply: once the page has it, the main loop has run every
// task posted before the grab.
std::vector<json> RoundTrip() {
  return {Action("grabFrame", {{"width", 1}, {"height", 1}}),
          WaitFor({{"event", "grabFrameComplete"}})};
}

TEST_F(PlayerHostTest, PaintsWhileAFlushIsOutstandingBecomeOneMorePaint) {
  std::vector<json> script = {Init(),
                              InitDone(),
                              {{"$host", "flushMode"}, {"mode", "manual"}},
                              Action("paint"),
                              Action("paint"),
                              Action("paint"),
                              Action("paint"),
                              {{"$host", "completeFlush"}}};
  for (const json& line : RoundTrip()) script.push_back(line);
  script.push_back({{"$host", "completeFlush"}});
  for (const json& line : RoundTrip()) script.push_back(line);
  const auto result = Run(script, {"--view", "32x16", "--trace-flush"});
  // The area's first paint, the paint that waits for its flush, and exactly
  // one more for the three that came meanwhile.
  EXPECT_EQ(Flushes(result), (std::vector<std::pair<int, int>>{{32, 16}, {32, 16}, {32, 16}}))
      << result.Dump();
}

TEST_F(PlayerHostTest, PaintingGoesOnAcrossAreaChangesAndRefusedContexts) {
  std::vector<json> script = {Init(),
                              InitDone(),
                              {{"$host", "flushMode"}, {"mode", "manual"}},
                              Action("paint"),
                              // The context goes while its flush is outstanding.
                              {{"$host", "view"}, {"width", 40}, {"height", 20}}};
  for (const json& line : RoundTrip()) script.push_back(line);
  for (const json& line :
       std::vector<json>{{{"$host", "flushMode"}, {"mode", "auto"}},
                         {{"$host", "completeFlush"}},
                         // An empty area: no context can be made; painting must not stall.
                         {{"$host", "view"}, {"width", -5}, {"height", 20}},
                         Action("paint"),
                         {{"$host", "switch"}, {"failBind", true}},
                         {{"$host", "view"}, {"width", 24}, {"height", 12}},
                         {{"$host", "switch"}, {"failBind", false}},
                         {{"$host", "view"}, {"width", 30}, {"height", 10}}})
    script.push_back(line);
  for (const json& line : RoundTrip()) script.push_back(line);
  script.push_back(Action("paint"));
  for (const json& line : RoundTrip()) script.push_back(line);
  const auto result = Run(script, {"--view", "32x16", "--trace-flush"});
  EXPECT_EQ(Flushes(result),
            (std::vector<std::pair<int, int>>{{32, 16}, {32, 16}, {40, 20}, {30, 10}, {30, 10}}))
      << result.Dump();
  // Nothing was ever decoded: a grab is opaque black, not what memory held.
  for (const json& grab : result.PageMatching({{"event", "grabFrameComplete"}})) {
    EXPECT_EQ(FrameData(grab), (std::vector<uint8_t>{0, 0, 0, 255}));
  }
  const auto refusals = result.PageMatching({{"errorCode", "ppapiError"}});
  ASSERT_EQ(refusals.size(), 2u) << "the empty area and the refused binding" << result.Dump();
  EXPECT_EQ(refusals[0], json::parse(R"({"errorCode":"ppapiError",
      "errorDetails":"Failed to bind graphics context"})"));
}

TEST_F(PlayerHostTest, PlayingToTheEndReportsThePositionThenTheEnd) {
  Record("short.avi", {Picture(32, 16, 8, 10, 15), std::nullopt});  // 0.8 s
  // The browser clock moves only when the script moves it.
  const auto advance = [](int ms) { return json{{"$host", "clock"}, {"advanceMs", ms}}; };
  const auto result = Run({Init(), InitDone(), Action("load", {{"fileName", "short.avi"}}),
                           WaitFor({{"event", "loadComplete"}}), Action("play"), advance(300),
                           Action("paint"), advance(1000), Action("paint"), Action("paint"),
                           Action("grabFrame", {{"width", 32}, {"height", 16}}),
                           WaitFor({{"event", "grabFrameComplete"}})},
                          {"--view", "32x16", "--clock", "manual"});
  const auto page = result.Page();
  std::vector<json> reports;
  for (const json& message : page) {
    if (message.contains("event") &&
        (message["event"] == "positionUpdated" || message["event"] == "ended"))
      reports.push_back(message);
  }
  ASSERT_EQ(reports.size(), 3u) << result.Dump();
  EXPECT_EQ(reports[0]["event"], "positionUpdated");
  EXPECT_NEAR(reports[0]["data"]["position"].get<double>(), 0.3, 1e-9);
  EXPECT_EQ(reports[1], json::parse(R"({"event":"positionUpdated","data":{"position":0.8}})"));
  EXPECT_EQ(reports[2], json::parse(R"({"event":"ended"})"));
  EXPECT_TRUE(result.PageMatching({{"errorCode", "playbackError"}}).empty())
      << "the end shows the last frame, with no error";
  const std::vector<uint8_t> last =
      FrameData(result.PageMatching({{"event", "grabFrameComplete"}})[0]);
  const std::vector<uint8_t> recorded = player_test::TestPicture(32, 16, 7);
  EXPECT_GE(Psnr(last.data(), 4, recorded.data(), 4, 32 * 16), 40.0);
}

TEST_F(PlayerHostTest, APictureStreamWithoutFramesIsPaintedAndGrabbedWithoutErrors) {
  // A recording stopped before its first frame came: a picture stream with
  // no frame in it. There is no frame to ask for, so none is asked for.
  Record("empty.avi", {Picture(32, 16, 0), std::nullopt});
  const auto result = Run({Init(), InitDone(), Action("load", {{"fileName", "empty.avi"}}),
                           WaitFor({{"event", "loadComplete"}}), Action("paint"), Action("play"),
                           Action("paint"), Action("seek", {{"time", 0}}), Action("paint"),
                           Action("grabFrame", {{"width", 2}, {"height", 1}}),
                           WaitFor({{"event", "grabFrameComplete"}})},
                          {"--view", "32x16"});
  EXPECT_EQ(result.PageMatching({{"event", "loadComplete"}}),
            std::vector<json>{json::parse(R"({"event":"loadComplete","errorCode":"none",
                "errorDetails":"","data":{"duration":0.0,"width":32,"height":16,"fps":10.0}})")})
      << result.Dump();
  EXPECT_TRUE(result.PageMatching({{"errorCode", "playbackError"}}).empty()) << result.Dump();
  const auto grabs = result.PageMatching({{"event", "grabFrameComplete"}});
  ASSERT_EQ(grabs.size(), 1u);
  EXPECT_EQ(FrameData(grabs[0]), (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 255}));
}

// Checks what the sound output played while a recording of a tone played
// for about `seconds`: silence until the sound starts, the tone while
// playing, silence after the pause.
void ExpectContinuousTone(const std::vector<int16_t>& played, double frequency, double seconds) {
  size_t start = 0, end = played.size();
  while (start < end && played[start] == 0) ++start;
  while (end > start && played[end - 1] == 0) --end;
  const double heard = (end - start) / 88200.0;
  EXPECT_GT(heard, seconds - 0.5) << "about " << seconds << " s of sound";
  EXPECT_LT(heard, seconds + 0.6);

  // From a quarter of a second on (where a slow start may have skipped
  // what the device had already passed): one side like the other, no
  // silent stretch, and every period of the tone as long as the last. A gap,
  // a skip or a repeated stretch breaks the rhythm, since no stretch the
  // player could lose or repeat (a chunk, a second) holds whole periods. The
  // tone's upward zero crossings are placed between samples.
  const double period = 44100.0 / frequency;
  const size_t from = start + 22050;
  size_t zeros = 0;
  double first_rise = -1, last_rise = -1;
  bool low = false;
  int rises = 0;
  for (size_t i = from; i + 1 < end; i += 2) {
    ASSERT_EQ(played[i], played[i + 1]) << "sample " << i;
    zeros = played[i] == 0 ? zeros + 1 : 0;
    ASSERT_LT(zeros, 8u) << "a gap at sample " << i;
    if (played[i] < -3000) low = true;
    if (low && i >= from + 2 && played[i - 2] < 0 && played[i] >= 0) {
      low = false;
      const double rise = (i - 2) / 2.0 + played[i - 2] / double(played[i - 2] - played[i]);
      if (last_rise >= 0) {
        ASSERT_NEAR(rise - last_rise, period, 2.0) << "at sample " << i;
      } else {
        first_rise = rise;
      }
      last_rise = rise;
      ++rises;
    }
  }
  ASSERT_GT(rises, 500);
  EXPECT_NEAR((rises - 1) * 44100.0 / (last_rise - first_rise), frequency, 1.0);
}

TEST_F(PlayerHostTest, PlayThenPausePlaysTheRecordedToneWithoutGapsOrRepeats) {
  // The recorder's own rate and sound format: 8000 Hz mono ADPCM.
  const double frequency = 523.25;
  Record("tone.avi", {std::nullopt, Tone(8000, 1, 4.0, frequency)});
  const std::string speaker = out_.File("speaker.wav");
  Run({Init(),
       InitDone(),
       Action("load", {{"fileName", "tone.avi"}}),
       WaitFor({{"event", "loadComplete"}}),
       Action("play"),
       {{"$host", "sleep"}, {"ms", 2000}},
       Action("pause"),
       {{"$host", "saveAudio"}, {"path", speaker}}});
  ExpectContinuousTone(ReadWav(speaker), frequency, 2.0);
}

// The pitch of each second of the beeps recording: whole numbers of cycles
// in a twentieth of a second, far enough apart to be told one from another
// within one.
const std::vector<double> kSecondPitches = {300, 500, 700, 900, 1100, 1300};
constexpr size_t kStretchFrames = 2205;  // a twentieth of a second

// Which second of the beeps recording each twentieth of a second of the
// speaker record plays: '0' to '5', '.' for silence, '~' for a mix (two
// sounds, or sound and silence).
std::string SecondsHeard(const std::vector<int16_t>& played) {
  std::string heard;
  for (size_t at = 0; (at + kStretchFrames) * 2 <= played.size(); at += kStretchFrames) {
    const int16_t* left = played.data() + 2 * at;
    double energy = 0;
    for (size_t i = 0; i < kStretchFrames; ++i) energy += double(left[2 * i]) * left[2 * i];
    char second = energy == 0 ? '.' : '~';
    for (size_t k = 0; k < kSecondPitches.size() && energy > 0; ++k) {
      // Goertzel: the share of the stretch's energy that lies at the pitch.
      const double c = 2 * std::cos(2 * M_PI * kSecondPitches[k] / 44100.0);
      double s1 = 0, s2 = 0;
      for (size_t i = 0; i < kStretchFrames; ++i) {
        const double s0 = left[2 * i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
      }
      const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
      if (2 * power / (double(kStretchFrames) * energy) > 0.9) second = char('0' + k);
    }
    heard += second;
  }
  return heard;
}

// However a script steps the stopped clock, the speaker record is exact:
// each second of the recording plays once, at its own time, and nothing
// plays twice.
TEST_F(PlayerHostTest, OnTheStoppedClockEachSecondPlaysOnceAtItsTime) {
  Record("beeps.avi", {std::nullopt, player_test::Beeps(kSecondPitches)});
  std::string expected;  // second k from k s to k + 1 s of the record
  for (char second = '0'; second <= '5'; ++second) expected += std::string(20, second);
  for (const int step_ms : {100, 1000}) {
    SCOPED_TRACE(step_ms);
    const std::string speaker = out_.File("steps" + std::to_string(step_ms) + ".wav");
    std::vector<json> script = {Init(), InitDone(), Action("load", {{"fileName", "beeps.avi"}}),
                                WaitFor({{"event", "loadComplete"}}), Action("play")};
    for (int ms = 0; ms < 6000; ms += step_ms)
      script.push_back({{"$host", "clock"}, {"advanceMs", step_ms}});
    script.push_back({{"$host", "saveAudio"}, {"path", speaker}});
    Run(script, {"--clock", "manual"});

    // The record starts where "play" started the sound.
    std::string heard = SecondsHeard(ReadWav(speaker)).substr(0, 120);
    // The first platform buffer (4096 frames) may have played before the
    // first chunk was decoded: silence there, never anything else.
    for (size_t w = 0; w < 2 && w < heard.size(); ++w) {
      if (heard[w] == '.' || heard[w] == '~') heard[w] = '0';
    }
    EXPECT_EQ(heard, expected) << "the second heard in each twentieth of a second";
  }
}

// What the clock shows from one change of the page's (play, pause, seek)
// to the next: from `at` seconds of the run on, the position `from`, moving
// while playing.
struct Stretch {
  double at;
  double from;
  bool playing;
  double Position(double t) const { return from + (playing ? t - at : 0); }
};

// Checks each sample of the speaker record (sample q played q / 44100 s into
// the run) of a Counting recording against the clock, stretch by stretch:
// the sound the device had in hand at a change (at most a buffer, 0.1 s)
// plays on, then the new sound plays with the clock within 30 ms; a refill
// may come a buffer late (silence to 0.2 s). Returns what is out of step.
std::string SoundOutOfStep(const std::vector<int16_t>& played, const std::vector<Stretch>& clock,
                           double end) {
  std::string wrong;
  int reported = 0;
  const auto report = [&](double t, const std::string& what) {
    if (reported++ < 8) wrong += "at " + std::to_string(t) + " s: " + what + "; ";
  };
  for (size_t s = 0; s < clock.size(); ++s) {
    const Stretch& now = clock[s];
    const Stretch& before = clock[s > 0 ? s - 1 : 0];
    const double until = s + 1 < clock.size() ? clock[s + 1].at : end;
    for (size_t q = size_t(std::ceil(now.at * 44100)); q < size_t(until * 44100); ++q) {
      if (2 * q + 1 >= played.size()) return wrong + "the record ends early";
      const double t = double(q) / 44100, since = t - now.at;
      const int64_t frame = player_test::CountedFrame(played[2 * q], played[2 * q + 1]);
      const double heard = double(frame) / 44100;
      const bool with_now = frame >= 0 && std::fabs(heard - now.Position(t)) <= 0.030;
      const bool with_before = frame >= 0 && std::fabs(heard - before.Position(t)) <= 0.030;
      if (frame < 0 && (since < 0.2 || !now.playing)) continue;
      if (with_now || (since < 0.1 && with_before)) continue;
      report(t, frame < 0 ? "silence" : "heard " + std::to_string(heard) + " s of the recording");
    }
  }
  return wrong;
}

// On the stopped clock the sound follows the picture across a play, a seek,
// a pause and a play again: each starts the new sound with what the clock
// shows when it sounds. Each change comes just after a buffer of the sound
// output began, as late as the device's own buffers allow.
TEST_F(PlayerHostTest, OnTheStoppedClockTheSoundKeepsWithThePictureAcrossEachChange) {
  Record("count.avi", {std::nullopt, player_test::Counting(4.0)});
  const std::string speaker = out_.File("speaker.wav");
  const auto advance = [](int ms) { return json{{"$host", "clock"}, {"advanceMs", ms}}; };
  // Buffers of 4096 frames begin every 92.9 ms from "init".
  Run({Init(),
       InitDone(),
       Action("load", {{"fileName", "count.avi"}}),
       WaitFor({{"event", "loadComplete"}}),
       advance(190),
       Action("play"),
       advance(470),
       Action("seek", {{"time", 2.0}}),
       advance(460),
       Action("pause"),
       advance(280),
       Action("play"),
       advance(300),
       Action("play"),  // again while playing: the sound goes on as it was
       advance(500),
       {{"$host", "saveAudio"}, {"path", speaker}}},
      {"--clock", "manual"});
  const std::vector<Stretch> clock = {
      {0, 0, false}, {0.19, 0, true}, {0.66, 2.0, true}, {1.12, 2.46, false}, {1.40, 2.46, true}};
  EXPECT_EQ(SoundOutOfStep(ReadWav(speaker), clock, 2.2), "");
}

// What the clock reported to the page so far.
struct PlayReports {
  size_t seen = 0;  // host output lines looked at
  double position = 0;
  bool ended = false;
};

// Grabs a 1 x 1 picture (and so has the position reported), reply by reply,
// at least once and until the clock reports `seconds` or the end.
void PlayOn(vantle_test::HostSession& host, double seconds, PlayReports& reports) {
  do {
    host.Send({Action("grabFrame", {{"width", 1}, {"height", 1}})});
    if (!host.ReadUntil({{"$page", {{"event", "grabFrameComplete"}}}})) {
      ADD_FAILURE() << "no reply to a grab";
      return;
    }
    for (; reports.seen < host.lines().size(); ++reports.seen) {
      const json& page = host.lines()[reports.seen].value("$page", json::object());
      const std::string event = page.value("event", "");
      if (event == "positionUpdated") reports.position = page["data"]["position"];
      reports.ended = reports.ended || event == "ended";
    }
  } while (!reports.ended && reports.position < seconds);
}

// A playback thread kept busy for seconds (pictures grabbed far larger than
// the recording's, as a page may ask for) cannot refill the sound in time:
// the speaker plays silence until it can, never a second it played before,
// and then goes on with the second of the clock's position.
TEST_F(PlayerHostTest, SoundTheBusyPlayerCouldNotRefillIsSilenceNeverAnOldSecond) {
  Record("beeps.avi", {Picture(32, 16, 60, 10, 15), player_test::Beeps(kSecondPitches)});
  const std::string speaker = out_.File("busy.wav");
  vantle_test::HostSession host(store_.path(), {"--view", "32x16"});
  // The module's array buffers are refused from here on: each large grab
  // is made (the work that keeps the playback thread busy, some 50 ms in an
  // optimised build, far longer under the sanitizers) but not handed over.
  host.Send({Init(),
             InitDone(),
             Action("load", {{"fileName", "beeps.avi"}}),
             WaitFor({{"event", "loadComplete"}}),
             {{"$host", "switch"}, {"failArrayBufferAfter", 0}},
             Action("play")});
  PlayReports reports;
  PlayOn(host, 2.5, reports);
  const double before_busy = reports.position;
  const int busy = 32;  // the refill stops for longer than the second the ring holds
  host.Send(std::vector<json>(busy, Action("grabFrame", {{"width", 4096}, {"height", 4096}})));
  for (int i = 0; i < busy; ++i)
    ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "grabFrameComplete"}}}}, 600000));
  PlayOn(host, 0, reports);
  const double after_busy = reports.position;
  PlayOn(host, 100, reports);  // to the end
  host.Send({{{"$host", "saveAudio"}, {"path", speaker}}});
  const auto result = host.Finish();
  ASSERT_EQ(result.exit_code, 0) << result.Dump();

  // The record starts at "init"; the sound at "play" (or a platform buffer
  // later, when the first chunk came late): a stretch within 0.15 s of a
  // second's edge may belong to either side.
  const std::vector<int16_t> played = ReadWav(speaker);
  size_t onset = 0;
  while (onset < played.size() && played[onset] == 0) ++onset;
  ASSERT_LT(onset, played.size()) << "nothing played";
  const double start = double(onset / 2) / 44100;
  const std::string heard = SecondsHeard(played);
  std::string wrong;  // where a second was heard out of its time
  for (size_t w = 0; w < heard.size(); ++w) {
    // Silence, or sound and silence where the busy stretch begins or ends.
    if (heard[w] == '.' || heard[w] == '~') continue;
    const double from = double(w * kStretchFrames) / 44100 - start;
    const double to = from + double(kStretchFrames) / 44100;
    if (to > 0 && std::floor(to + 0.15) != std::floor(from - 0.15)) continue;  // near an edge
    if (to <= 0 || heard[w] - '0' != int(std::floor(from))) {
      wrong += std::string(" second ") + heard[w] + " at " + std::to_string(from) + " s;";
    }
  }
  EXPECT_EQ(wrong, "") << "times from the start of the sound; heard: " << heard;
  EXPECT_NE(heard.find('1'), std::string::npos) << "the seconds before the busy stretch play";
  // The refill goes on at the position it reached: a second that began
  // half a second after that plays.
  const int resumed = int(std::ceil(after_busy + 0.5));
  if (resumed < int(kSecondPitches.size())) {
    EXPECT_NE(heard.find(char('0' + resumed)), std::string::npos)
        << "second " << resumed << " after " << after_busy << " s; heard: " << heard;
  }
  // Silence inside the sound tells that the refill did fall behind; without
  // it nothing above shows what plays then.
  const size_t first = heard.find_first_not_of('.'), last = heard.find_last_not_of('.');
  if (heard.find('.', first) > last) {
    GTEST_SKIP() << "the playback thread was busy for only " << after_busy - before_busy
                 << " s: the refill never fell behind; heard: " << heard;
  }
}

TEST_F(PlayerHostTest, ARecordingTheModuleMadePlaysBackAsRecorded) {
  // The page records 2 s: twenty 64 x 32 pictures at 10 fps and a 523.25 Hz
  // tone sent as 8000 Hz float sound, written as 8000 Hz mono ADPCM.
  const double frequency = 523.25;
  std::vector<json> script = {Init(), InitDone(),
                              Action("beginWrite", {{"fileName", "made.avi"},
                                                    {"video",
                                                     {{"width", 64},
                                                      {"height", 32},
                                                      {"FPS", 10},
                                                      {"keyframeRate", 1},
                                                      {"compressionSetting", 2}}},
                                                    {"audio",
                                                     {{"bitDepth", 16},
                                                      {"channelCount", 1},
                                                      {"inputSampleRate", 8000},
                                                      {"outputSampleRate", 8000}}}}),
                              WaitFor({{"event", "beginWriteComplete"}})};
  for (int k = 0; k < 20; ++k) {
    const std::vector<uint8_t> picture = player_test::TestPicture(64, 32, k);
    script.push_back(
        Action("receiveFrame", {{"width", 64},
                                {"height", 32},
                                {"timeStampMS", k * 100 + 1},
                                {"buffer",
                                 {{"$abFile", out_.WriteFile("f" + std::to_string(k),
                                                             picture.data(), picture.size())}}}}));
  }
  for (int b = 0; b < 16; ++b) {  // 16 x 1000 samples
    std::vector<float> samples(1000);
    for (int i = 0; i < 1000; ++i)
      samples[i] = float(0.4 * std::sin(2 * M_PI * frequency * (b * 1000 + i) / 8000.0));
    script.push_back(
        Action("receiveAudioBuffer",
               {{"channelData",
                 {{{"$abFile", out_.WriteFile("s" + std::to_string(b), samples.data(), 4000)}}}}}));
  }
  const std::string same = out_.File("screen.ppm"), speaker = out_.File("speaker.wav");
  for (const json& line :
       std::vector<json>{Action("endWrite"),
                         WaitFor({{"event", "endWriteComplete"}}),
                         Action("load", {{"fileName", "made.avi"}}),
                         WaitFor({{"event", "loadComplete"}}),
                         // A second start-up: the recording controller's thread runs already.
                         Init(),
                         InitDone(),
                         // Frame 13 at 1.35 s, grabbed and then painted.
                         Action("seek", {{"time", 1.35}}),
                         Action("grabFrame", {{"width", 64}, {"height", 32}}),
                         WaitFor({{"event", "grabFrameComplete"}}),
                         Action("paint"),
                         Action("paint"),
                         {{"$host", "saveScreen"}, {"path", same}},
                         Action("seek", {{"time", 0}}),
                         Action("play"),
                         {{"$host", "sleep"}, {"ms", 1500}},
                         Action("pause"),
                         {{"$host", "saveAudio"}, {"path", speaker}}})
    script.push_back(line);
  const auto result = Run(script, {"--view", "64x32"});

  ASSERT_EQ(result.PageMatching({{"event", "endWriteComplete"}, {"errorCode", "none"}}).size(), 1u)
      << result.Dump();
  EXPECT_EQ(result.PageMatching({{"event", "loadComplete"}}),
            std::vector<json>{json::parse(R"({"event":"loadComplete","errorCode":"none",
                "errorDetails":"","data":{"duration":2.0,"width":64,"height":32,"fps":10.0}})")})
      << result.Dump();
  const auto inits = result.PageMatching({{"event", "initComplete"}});
  ASSERT_EQ(inits.size(), 2u);
  EXPECT_EQ(inits[1], json::parse(R"({"event":"initComplete","errorCode":"ppapiError",
      "errorDetails":"Failed to start video thread"})"));

  const std::vector<uint8_t> recorded = player_test::TestPicture(64, 32, 13);
  const std::vector<uint8_t> grabbed =
      FrameData(result.PageMatching({{"event", "grabFrameComplete"}})[0]);
  ASSERT_EQ(grabbed.size(), recorded.size());
  EXPECT_GE(Psnr(grabbed.data(), 4, recorded.data(), 4, 64 * 32), 40.0);
  const Screen shown = ReadPpm(same);
  ASSERT_EQ(shown.width, 64);
  EXPECT_GE(Psnr(shown.rgb.data(), 3, recorded.data(), 4, 64 * 32), 40.0);

  ExpectContinuousTone(ReadWav(speaker), frequency, 1.5);
}

TEST_F(PlayerHostTest, TheInstanceGoesWhilePlaying) {
  // Sound, decoding and painting all running when the page goes away; a
  // race or a use after free shows under the sanitizers.
  Record("clip.avi", {Picture(64, 32, 40, 20, 15), Tone(22050, 2, 2.0)});
  std::vector<json> script = {Init(), InitDone(), Action("load", {{"fileName", "clip.avi"}}),
                              WaitFor({{"event", "loadComplete"}}), Action("play")};
  for (int round = 0; round < 5; ++round) {
    for (const json& line : std::vector<json>{
             Action("paint"), Action("seek", {{"time", 0.3 * round}}), Action("paint"),
             Action("grabFrame", {{"width", 16}, {"height", 8}}), Action("pause"), Action("play"),
             WaitFor({{"event", "grabFrameComplete"}})})
      script.push_back(line);
  }
  script.push_back(Action("paint"));
  script.push_back({{"$host", "destroy"}});
  script.push_back(Action("paint"));
  const auto result = Run(script, {"--view", "64x32"});
  EXPECT_EQ(result.PageMatching({{"event", "grabFrameComplete"}}).size(), 5u);
}

TEST_F(PlayerHostTest, PageSizesAndTimesAreChecked) {
  Record("clip.avi", {Picture(32, 16, 10, 10, 15), std::nullopt});
  const auto result =
      Run({Init(), InitDone(), Action("load", {{"fileName", "clip.avi"}}),
           WaitFor({{"event", "loadComplete"}}), Action("seek"), Action("seek", {{"time", -1}}),
           Action("grabFrame", {{"height", 10}}), Action("grabFrame"),
           Action("grabFrame", {{"width", 16385}, {"height", 2}}),
           Action("grabFrame", {{"width", -3}, {"height", 2}}), Action("play"), Action("pause"),
           Action("paint"), Action("seek", {{"time", 0.5}}), Action("fetchCoffee"),
           WaitFor({{"event", "grabFrameComplete"}}, 4)});
  std::vector<json> replies;
  for (const json& message : result.Page()) {
    if (message.value("event", "") != "initComplete" &&
        message.value("event", "") != "loadComplete")
      replies.push_back(message);
  }
  const std::vector<json> expected = {
      json::parse(R"({"errorCode":"parameterError",
          "errorDetails":"Seek requested but 'time' parameter was missing"})"),
      json::parse(R"({"errorCode":"parameterError",
          "errorDetails":"Seek request with negative time parameter"})"),
      json::parse(R"({"event":"grabFrameComplete","errorCode":"parameterError",
          "errorDetails":"grabFrame missing param: width"})"),
      json::parse(R"({"event":"grabFrameComplete","errorCode":"parameterError",
          "errorDetails":"grabFrame missing param: width"})"),
      json::parse(R"({"event":"grabFrameComplete","errorCode":"parameterError",
          "errorDetails":"grabFrame width and height must not exceed 16384"})"),
      json::parse(R"({"event":"grabFrameComplete","errorCode":"parameterError",
          "errorDetails":"grabFrame width and height must be at least 1"})"),
  };
  EXPECT_EQ(replies, expected) << result.Dump();
  // An action nothing takes: only the console hears of it.
  bool warned = false;
  for (const json& line : result.Console()) {
    warned = warned || line["text"] == "No handler for message: fetchCoffee";
  }
  EXPECT_TRUE(warned) << result.Dump();
}

// Every value of "load", "seek" and "grabFrame" is checked by type before it
// is used; the reply names the action, the key and the type it needs. A grab
// smaller than one pixel is refused too.
TEST_F(PlayerHostTest, ValuesOfTheWrongTypeAreRefusedByName) {
  Record("clip.avi", {Picture(32, 16, 10, 10, 15), std::nullopt});
  const auto load = [](const std::string& text) {
    return Completion("load", "parameterError", text);
  };
  const auto grab = [](const std::string& text) {
    return Completion("grabFrame", "parameterError", text);
  };
  const auto seek = [](const std::string& text) { return Error("parameterError", text); };
  struct Case {
    json message;
    json reply;
  };
  const Case cases[] = {
      {Action("load", {{"fileName", 42}}), load("load fileName must be a string")},
      {Action("load", {{"fileName", nullptr}}), load("load fileName must be a string")},
      {Action("load", {{"fileName", {"clip.avi"}}}), load("load fileName must be a string")},
      {Action("seek", {{"time", "1"}}), seek("seek time must be a number")},
      {Action("seek", {{"time", nullptr}}), seek("seek time must be a number")},
      {Action("seek", {{"time", true}}), seek("seek time must be a number")},
      {Action("grabFrame", {{"width", "16"}, {"height", 8}}),
       grab("grabFrame width must be an integer")},
      {Action("grabFrame", {{"width", 16.5}, {"height", 8}}),
       grab("grabFrame width must be an integer")},
      {Action("grabFrame", {{"width", 16}, {"height", nullptr}}),
       grab("grabFrame height must be an integer")},
      {Action("grabFrame", {{"width", 16}, {"height", {{"rows", 8}}}}),
       grab("grabFrame height must be an integer")},
      {Action("grabFrame", {{"width", 0}, {"height", 8}}),
       grab("grabFrame width and height must be at least 1")},
      {Action("grabFrame", {{"width", 16}, {"height", -4}}),
       grab("grabFrame width and height must be at least 1")},
      {Action("grabFrame", {{"width", 16}, {"height", 1e10}}),
       grab("grabFrame width and height must not exceed 16384")},
  };
  std::vector<json> script = {Init(), InitDone()};
  for (const Case& c : cases) script.push_back(c.message);
  // Whole numbers of another form are integers, and the module answers on.
  script.push_back(Action("grabFrame", {{"width", 2.0}, {"height", 1}}));
  script.push_back(WaitFor({{"event", "grabFrameComplete"}, {"errorCode", "none"}}));
  const auto result = Run(script);
  std::vector<json> replies = result.Page();
  ASSERT_EQ(replies.size(), std::size(cases) + 2) << result.Dump();
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(replies[i + 1], cases[i].reply) << cases[i].message.dump();
  EXPECT_EQ(FrameData(replies.back()).size(), 8u);
}

// "load" needs the persistent store, and "load", "grabFrame" and "play" need
// the playback thread: without them the command is answered at once with
// ppapiError, and nothing runs later by surprise (a later "init" loads
// nothing, and the stopped clock does not wait for sound that never comes).
TEST_F(PlayerHostTest, CommandsWithoutTheirStoreOrThreadAreAnsweredAtOnce) {
  Record("clip.avi", {Picture(32, 16, 10, 10, 15), std::nullopt});
  const json load = Action("load", {{"fileName", "clip.avi"}});
  const json grab = Action("grabFrame", {{"width", 2}, {"height", 1}});
  const json grabbed = WaitFor({{"event", "grabFrameComplete"}});
  const json loaded = WaitFor({{"event", "loadComplete"}});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<json> script;
    std::vector<json> replies;  // every reply but those to "init"
  };
  const Case cases[] = {
      {"before init",
       {},
       {load, loaded, Init(), InitDone(), grab, grabbed},
       {Completion("load", "ppapiError",
                   "load sent before init: the persistent store is not mounted"),
        Completion("grabFrame", "none", "")}},
      {"after a failed mount",
       {"--switch", "failMount=true"},
       {Init(), InitDone(), load, loaded},
       {Completion("load", "ppapiError",
                   "load sent after a failed init: the persistent store is not mounted")}},
      // The first thread to start is the playback thread.
      {"without the playback thread",
       {"--switch", "failThreadStart=1", "--clock", "manual"},
       {Init(),
        InitDone(),
        load,
        loaded,
        Action("play"),
        {{"$host", "clock"}, {"advanceMs", 500}},
        grab,
        grabbed},
       {Completion("load", "ppapiError", "load refused: the playback thread could not be started"),
        Error("ppapiError", "play refused: the playback thread could not be started"),
        Completion("grabFrame", "ppapiError",
                   "grabFrame refused: the playback thread could not be started")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = Run(c.script, c.args);
    std::vector<json> replies;
    for (json message : result.Page()) {
      if (message.value("event", "") == "initComplete") continue;
      if (message.contains("data")) message.erase("data");  // the grab's picture
      replies.push_back(message);
    }
    EXPECT_EQ(replies, c.replies) << result.Dump();
    EXPECT_EQ(result.err.find("AdvanceClock"), std::string::npos) << result.err;
  }
}

// A name that ends in "/" or names a folder loads nothing, and the
// recording it might be taken for stays as it was, byte for byte.
TEST_F(PlayerHostTest, NamesOfFoldersLoadNothing) {
  Record("clip.avi", {Picture(32, 16, 10, 10, 15), std::nullopt});
  ASSERT_EQ(mkdir(store_.File("sub").c_str(), 0755), 0);
  const std::string before = FileBytes(store_.File("clip.avi"));
  const std::vector<std::string> names = {"clip.avi/", "./clip.avi/", "sub", "sub/", "", "."};
  std::vector<json> script = {Init(), InitDone()};
  for (const std::string& name : names) {
    script.push_back(Action("load", {{"fileName", name}}));
    script.push_back(WaitFor({{"event", "loadComplete"}}));
  }
  const auto result = Run(script);
  const auto loads = result.PageMatching({{"event", "loadComplete"}});
  ASSERT_EQ(loads.size(), names.size()) << result.Dump();
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(loads[i], Completion("load", "fileIoError", "Failed to load file: " + names[i]));
  EXPECT_EQ(FileBytes(store_.File("clip.avi")), before);
}

// A recording cut while it is played: the first read that fails reaches the
// page as one playbackError, however many pictures and sound chunks fail
// after it while it plays on; the pictures before the cut still show.
TEST_F(PlayerHostTest, ARecordingCutWhilePlayedIsReportedOnce) {
  // Keyframes every 5 frames; all the sound lies after the pictures.
  Record("clip.avi", {Picture(64, 32, 40, 10, 5), Tone(8000, 1, 4.0)});
  const uint64_t frame20 = player_test::VideoChunkPosition(store_.File("clip.avi"), 20);
  ASSERT_GT(frame20, 0u);
  const auto advance = [](int ms) { return json{{"$host", "clock"}, {"advanceMs", ms}}; };
  vantle_test::HostSession host(store_.path(), {"--view", "64x32", "--clock", "manual"});
  host.Send({Init(), InitDone(), Action("load", {{"fileName", "clip.avi"}})});
  ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "loadComplete"}}}}));
  // Frame 20's chunk is torn: frames 20 on and all of the sound are gone.
  ASSERT_EQ(truncate(store_.File("clip.avi").c_str(), off_t(frame20 + 4)), 0);
  std::vector<json> script = {
      // Frame 22 decodes from the keyframe at 20.
      Action("seek", {{"time", 2.25}}), Action("grabFrame", {{"width", 64}, {"height", 32}}),
      WaitFor({{"event", "grabFrameComplete"}}), Action("play")};
  // Playing on past the cut: each grab asks for the frame of the clock, and
  // the sound output asks for sound.
  for (int step = 0; step < 6; ++step) {
    for (const json& line : {advance(250), Action("grabFrame", {{"width", 1}, {"height", 1}}),
                             WaitFor({{"event", "grabFrameComplete"}})})
      script.push_back(line);
  }
  for (const json& line : {Action("pause"), Action("seek", {{"time", 1.25}}),
                           Action("grabFrame", {{"width", 64}, {"height", 32}}),
                           WaitFor({{"event", "grabFrameComplete"}})})
    script.push_back(line);
  host.Send(script);
  const auto result = host.Finish();
  EXPECT_EQ(result.exit_code, 0) << result.Dump();
  EXPECT_EQ(result.PageMatching({{"errorCode", "playbackError"}}),
            std::vector<json>{Error("playbackError",
                                    "Failed to read frame 20 of clip.avi: the file is cut short "
                                    "or unreadable")})
      << result.Dump();
  EXPECT_EQ(result.PageMatching({{"event", "positionUpdated"}}).size(), 6u) << "it played on";
  const auto grabs = result.PageMatching({{"event", "grabFrameComplete"}});
  ASSERT_EQ(grabs.size(), 8u) << result.Dump();
  const std::vector<uint8_t> shown = FrameData(grabs.back());
  const std::vector<uint8_t> recorded = player_test::TestPicture(64, 32, 12);
  EXPECT_GE(Psnr(shown.data(), 4, recorded.data(), 4, 64 * 32), 40.0) << "frame 12, before the cut";
}

}  // namespace
