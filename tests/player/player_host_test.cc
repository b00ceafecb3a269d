// The player as a page sees it, through the host program: replies, grabbed
// frames, the painted plug-in area and the sound the output played.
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
  const auto result =
      Run({Init(), InitDone(), Action("load", {{"fileName", "clip.avi"}}),
           WaitFor({{"event", "loadComplete"}}), Action("load", {{"fileName", "sound.avi"}}),
           WaitFor({{"event", "loadComplete"}}), Action("load", {{"fileName", "gone.avi"}}),
           WaitFor({{"event", "loadComplete"}}), Action("load", {{"name", "clip.avi"}}),
           WaitFor({{"event", "loadComplete"}})});
  const auto loads = result.PageMatching({{"event", "loadComplete"}});
  ASSERT_EQ(loads.size(), 4u) << result.Dump();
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
}

TEST_F(PlayerHostTest, ASeekThenAGrabHandsOverTheRecordedPicture) {
  Record("clip.avi", {Picture(64, 32, 30, 10, 15), std::nullopt});
  const auto result = Run({Init(), InitDone(), Action("load", {{"fileName", "clip.avi"}}),
                           WaitFor({{"event", "loadComplete"}}), Action("seek", {{"time", 1.25}}),
                           Action("grabFrame", {{"width", 64}, {"height", 32}}),
                           Action("grabFrame", {{"width", 40}, {"height", 24}}),
                           Action("grabFrame", {{"width", 0}, {"height", 24}}),
                           WaitFor({{"event", "grabFrameComplete"}}, 3)});
  const auto grabs = result.PageMatching({{"event", "grabFrameComplete"}});
  ASSERT_EQ(grabs.size(), 3u) << result.Dump();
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
  EXPECT_TRUE(FrameData(grabs[2]).empty());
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

// A file in the scratch folder holding these bytes, for a "$abFile" buffer.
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
      json::parse(R"({"event":"grabFrameComplete","errorCode":"none","errorDetails":"",
          "data":{"frameData":{"$ab":"","byteLength":0}}})"),
  };
  EXPECT_EQ(replies, expected) << result.Dump();
  // An action nothing takes: only the console hears of it.
  bool warned = false;
  for (const json& line : result.Console()) {
    warned = warned || line["text"] == "No handler for message: fetchCoffee";
  }
  EXPECT_TRUE(warned) << result.Dump();
}

}  // namespace
