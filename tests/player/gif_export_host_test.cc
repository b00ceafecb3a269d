// The GIF export as a page sees it, through the host program, on recordings
// the page makes in the same script: the replies and their order, and the
// GIF as outside readers see it (giflib's own reader, ffprobe and ffmpeg):
// frame count, delays, looping, and pictures that are the recorded ones
// scaled to the GIF's size.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gif_test_support.h"
#include "module/bitmap_32.h"
#include "module/image_utils.h"
#include "recording_writer.h"
#include "support/host_run.h"
#include "support/host_session.h"
#include "support/outside_tools.h"
#include "support/page_script.h"
#include "support/picture_compare.h"
#include "support/temp_dir.h"
#include "support/thread_count.h"

namespace {

using namespace std::string_literals;
using nlohmann::json;
using vantle_test::Action;
using vantle_test::WaitFor;
using vantle_test::WaitForEvent;

const char kMarker[] = "VantleInstance::CreateGif()";

void Append(std::vector<json>* script, const std::vector<json>& lines) {
  script->insert(script->end(), lines.begin(), lines.end());
}

// An export request and the wait for its completion.
std::vector<json> Export(const json& data) {
  return {Action("createGif", data), WaitForEvent("createGifComplete")};
}

// The page messages from each "createGif" marker to its completion.
std::vector<std::vector<json>> Requests(const vantle_test::HostResult& result) {
  std::vector<std::vector<json>> requests;
  bool open = false;
  for (const json& message : result.Page()) {
    if (message == kMarker) {
      requests.emplace_back();
      open = true;
    }
    if (open) requests.back().push_back(message);
    if (message.is_object() && message.value("event", "") == "createGifComplete") open = false;
  }
  return requests;
}

json Completion(const std::string& code, const std::string& details) {
  return {{"event", "createGifComplete"}, {"errorCode", code}, {"errorDetails", details}};
}
json Success(const std::string& gif) {
  return {{"event", "createGifComplete"},
          {"errorCode", "none"},
          {"errorDetails", ""},
          {"data", {{"gifFilePath", "/persistent/" + gif}}}};
}

// The progress values a request posted, in order.
std::vector<double> Progress(const std::vector<json>& request) {
  std::vector<double> values;
  for (const json& message : request) {
    if (message.is_object() && message.value("event", "") == "createGifProgress")
      values.push_back(message["data"]["progress"].get<double>());
  }
  return values;
}

// Progress runs evenly over the frames made: n / N before frame n of N, so
// it never reaches 1 before the export completes.
void ExpectEvenProgress(const std::vector<double>& progress, size_t frames) {
  ASSERT_EQ(progress.size(), frames);
  for (size_t n = 0; n < frames; ++n)
    EXPECT_NEAR(progress[n], double(n) / double(frames), 1e-12) << "before frame " << n;
}

// The source frames a GIF of `fps` frames a second shows for a stretch of a
// recording of `source_fps`: frame n stands for the moment start + n / fps,
// for every moment before the end, and shows the picture shown then. Counted
// in whole units of 1 / (1000 fps) seconds, so exactly.
std::vector<int> PickedFrames(int start_ms, int end_ms, int fps, int source_fps) {
  std::vector<int> frames;
  for (int64_t moment = int64_t(start_ms) * fps; moment < int64_t(end_ms) * fps; moment += 1000)
    frames.push_back(int(moment * source_fps / (1000 * int64_t(fps))));
  return frames;
}

// ffprobe's frame count and frame durations (seconds) of a GIF.
struct Probe {
  int frames = -1;
  std::vector<double> durations;
};

Probe ProbeGif(const std::string& path) {
  Probe probe;
  const vantle_test::CommandResult run = vantle_test::RunCommand(
      {"ffprobe", "-v", "error", "-count_frames", "-show_entries",
       "stream=nb_read_frames:frame=pkt_duration_time", "-of", "json", path});
  if (run.exit_code != 0) return probe;
  const json parsed = json::parse(run.out, nullptr, false);
  if (parsed.is_discarded()) return probe;
  probe.frames = std::stoi(parsed["streams"][0]["nb_read_frames"].get<std::string>());
  for (const json& frame : parsed["frames"])
    probe.durations.push_back(std::stod(frame["pkt_duration_time"].get<std::string>()));
  return probe;
}

// The GIF's pictures as ffmpeg composes them, R, G, B, A, one per image.
std::vector<std::vector<uint8_t>> DecodeGif(const std::string& path, int width, int height) {
  const vantle_test::CommandResult run =
      vantle_test::RunCommand({"ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough",
                               "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
  std::vector<std::vector<uint8_t>> pictures;
  const size_t size = size_t(width) * height * 4;
  for (size_t at = 0; run.exit_code == 0 && at + size <= run.out.size(); at += size)
    pictures.emplace_back(run.out.begin() + at, run.out.begin() + at + size);
  return pictures;
}

// Recorded picture k (R, G, B, A) scaled as the player scales.
std::vector<uint8_t> ScaledPicture(int width, int height, int k, int to_width, int to_height) {
  const std::vector<uint8_t> picture = player_test::TestPicture(width, height, k);
  Bitmap32 source(pp::Size(width, height)), target(pp::Size(to_width, to_height));
  std::memcpy(source.pixels(), picture.data(), picture.size());
  ImageUtils::BilinearResize(source, target);
  return std::vector<uint8_t>(target.pixels(), target.pixels() + size_t(to_width) * to_height * 4);
}

// Ten minutes of one picture at 10 fps: no-change frames after the first.
player_test::VideoPlan LongStill() {
  player_test::VideoPlan video = player_test::Picture(64, 32, 6000, 10, 0);
  for (int k = 1; k < video.frames; ++k) video.unchanged.insert(k);
  return video;
}

// Picture k of a recording, R, G, B, A.
using PictureOf = std::function<std::vector<uint8_t>(int width, int height, int k)>;

class GifExportTest : public ::testing::Test {
 protected:
  // Script lines that record `frames` pictures of width x height at `fps`
  // into `name` through page messages: the test pictures, or those of
  // `picture_of`.
  std::vector<json> Recording(const std::string& name, int width, int height, int frames, int fps,
                              const PictureOf& picture_of = player_test::TestPicture) {
    std::vector<json> script = {Action("beginWrite", {{"fileName", name},
                                                      {"video",
                                                       {{"width", width},
                                                        {"height", height},
                                                        {"FPS", fps},
                                                        {"keyframeRate", 1},
                                                        {"compressionSetting", 2}}}}),
                                WaitForEvent("beginWriteComplete")};
    for (int k = 0; k < frames; ++k) {
      const std::vector<uint8_t> picture = picture_of(width, height, k);
      std::string stem = name;
      std::replace(stem.begin(), stem.end(), '/', '_');
      const std::string file = out_.File(stem + "." + std::to_string(k) + ".rgba");
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
      script.push_back(Action("receiveFrame", {{"width", width},
                                               {"height", height},
                                               {"timeStampMS", k * 1000 / fps + 1},
                                               {"buffer", {{"$abFile", file}}}}));
    }
    Append(&script,
           {Action("endWrite"), WaitFor({{"event", "endWriteComplete"}, {"errorCode", "none"}})});
    return script;
  }

  // "init" and a recording made in the script, then `lines`.
  vantle_test::HostResult RunWithRecording(const std::string& name, int width, int height,
                                           int frames, int fps, const std::vector<json>& lines,
                                           const PictureOf& picture_of = player_test::TestPicture) {
    std::vector<json> script = {Action("init"), WaitForEvent("initComplete")};
    Append(&script, Recording(name, width, height, frames, fps, picture_of));
    Append(&script, lines);
    vantle_test::HostResult result = vantle_test::RunHostJson(store_.path(), script);
    EXPECT_EQ(result.exit_code, 0) << result.Dump();
    return result;
  }

  bool Exists(const std::string& name) const {
    struct stat info {};
    return lstat(store_.File(name).c_str(), &info) == 0;
  }

  vantle_test::TempDir store_{"gif-export-store"};
  vantle_test::TempDir out_{"gif-export-out"};
};

// A stretch of a recording loaded in the player: the frames of their own
// moments, their progress, delays from the GIF's rate, looping, and
// pictures that are the recorded ones scaled to the GIF's size.
TEST_F(GifExportTest, StretchesOfTheLoadedRecordingBecomeLoopingGifsOfTheRightFrames) {
  VANTLE_REQUIRE_TOOL("ffprobe");
  VANTLE_REQUIRE_TOOL("ffmpeg");
  struct Case {
    const char* gif;
    int start_ms, end_ms, fps, width, height;
    size_t frames;
    int delay;
  };
  const Case cases[] = {
      {"second.gif", 0, 1000, 10, 48, 24, 10, 10},
      {"quarter.gif", 0, 2500, 4, 64, 32, 10, 25},
      {"late.gif", 1200, 2900, 5, 32, 16, 9, 20},
      // Shorter than one frame interval: one frame, at progress 0.
      {"blink.gif", 500, 550, 10, 16, 8, 1, 10},
      // The fastest rate a GIF plays at: delays of 2 hundredths.
      {"fifty.gif", 0, 510, 50, 32, 16, 26, 2},
      // Not a whole number of frames long: 1.017, 1.117, ... 1.917.
      {"uneven.gif", 1017, 1983, 10, 32, 16, 10, 10},
  };
  std::vector<json> lines = {Action("load", {{"fileName", "clip.avi"}}),
                             WaitForEvent("loadComplete")};
  for (const Case& c : cases) {
    Append(&lines, Export({{"inputFilePath", "clip.avi"},
                           {"outputFilePath", c.gif},
                           {"width", c.width},
                           {"height", c.height},
                           {"fps", c.fps},
                           {"startMs", c.start_ms},
                           {"endMs", c.end_ms}}));
  }
  const auto result = RunWithRecording("clip.avi", 64, 32, 30, 10, lines);
  const auto requests = Requests(result);
  ASSERT_EQ(requests.size(), std::size(cases)) << result.Dump();

  for (size_t r = 0; r < std::size(cases); ++r) {
    const Case& c = cases[r];
    SCOPED_TRACE(c.gif);
    const std::vector<json>& request = requests[r];
    EXPECT_EQ(request.back(), Success(c.gif));
    EXPECT_EQ(request.size(), c.frames + 2) << "the marker, a progress event a frame, the reply";

    const std::vector<int> picked = PickedFrames(c.start_ms, c.end_ms, c.fps, 10);
    ASSERT_EQ(picked.size(), c.frames);
    ExpectEvenProgress(Progress(request), c.frames);

    const std::string path = store_.File(c.gif);
    const GifTest::DecodedGif gif = GifTest::DecodeGif(path);
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.width, c.width);
    EXPECT_EQ(gif.height, c.height);
    EXPECT_EQ(gif.images.size(), c.frames);
    EXPECT_EQ(gif.loopCount, 0) << "loops forever";
    std::vector<int> delays, disposals;
    for (const GifTest::DecodedImage& image : gif.images) {
      delays.push_back(image.delay);
      disposals.push_back(image.disposal);
    }
    EXPECT_EQ(delays, std::vector<int>(c.frames, c.delay));
    EXPECT_EQ(disposals, std::vector<int>(c.frames, DISPOSE_DO_NOT));

    const Probe probe = ProbeGif(path);
    EXPECT_EQ(probe.frames, int(c.frames));
    for (double duration : probe.durations) EXPECT_NEAR(duration, c.delay / 100.0, 1e-6);

    const auto pictures = DecodeGif(path, c.width, c.height);
    ASSERT_EQ(pictures.size(), c.frames);
    for (size_t n = 0; n < c.frames; ++n) {
      const int k = picked[n];
      const double own =
          vantle_test::RgbPsnr(pictures[n], ScaledPicture(64, 32, k, c.width, c.height));
      EXPECT_GE(own, 30.0) << "image " << n << " shows frame " << k;
      for (int other : {k - 1, k + 1}) {
        if (other < 0 || other >= 30) continue;
        EXPECT_LT(
            vantle_test::RgbPsnr(pictures[n], ScaledPicture(64, 32, other, c.width, c.height)),
            own - 3)
            << "image " << n << " is not frame " << other;
      }
    }
  }
}

// Picture k is one flat colour with red 8 k, so that every GIF frame tells
// which picture it shows.
std::vector<uint8_t> RedPicture(int width, int height, int k) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (size_t at = 0; at < rgba.size(); at += 4) {
    rgba[at] = uint8_t(8 * k);
    rgba[at + 1] = 96;
    rgba[at + 2] = 160;
    rgba[at + 3] = 255;
  }
  return rgba;
}

// The picture each image of a GIF of red pictures shows, by its mean red.
std::vector<int> ShownRedPictures(const std::string& path) {
  std::vector<int> shown;
  const GifTest::DecodedGif gif = GifTest::DecodeGif(path);
  if (!gif.ok) return shown;
  for (const std::vector<GifTest::Rgb>& picture : GifTest::Composite(gif)) {
    double red = 0;
    for (const GifTest::Rgb& c : picture) red += c.r;
    shown.push_back(int(std::lround(red / double(picture.size()) / 8)));
  }
  return shown;
}

// A second of 30 pictures at 30 fps: each GIF frame, at every rate from 30
// down, shows the picture of its own moment (none skipped or shown twice
// where the rate allows), and a stretch of a whole number of GIF frames has
// that many, with none past its end.
TEST_F(GifExportTest, EveryFrameShowsThePictureOfItsOwnMoment) {
  constexpr int kPictures = 30, kSourceFps = 30;
  struct Case {
    int fps, start_ms;
    size_t frames;
  };
  const Case cases[] = {{30, 0, 30}, {30, 500, 15}, {20, 0, 20}, {20, 500, 10},
                        {15, 0, 15}, {15, 500, 8},  {10, 0, 10}, {10, 500, 5}};
  auto name = [](const Case& c) {
    return "red" + std::to_string(c.fps) + "-" + std::to_string(c.start_ms) + ".gif";
  };
  std::vector<json> lines;
  for (const Case& c : cases) {
    json data = {{"inputFilePath", "red.avi"},
                 {"outputFilePath", name(c)},
                 {"width", 32},
                 {"height", 16},
                 {"fps", c.fps},
                 {"startMs", c.start_ms}};
    // To the recording's end, asked for or by default.
    if (c.start_ms == 0) data["endMs"] = 1000;
    Append(&lines, Export(data));
  }
  const auto result = RunWithRecording("red.avi", 32, 16, kPictures, kSourceFps, lines, RedPicture);
  const auto requests = Requests(result);
  ASSERT_EQ(requests.size(), std::size(cases)) << result.Dump();
  for (size_t r = 0; r < std::size(cases); ++r) {
    const Case& c = cases[r];
    SCOPED_TRACE(name(c));
    EXPECT_EQ(requests[r].back(), Success(name(c)));
    const std::vector<int> want = PickedFrames(c.start_ms, 1000, c.fps, kSourceFps);
    ASSERT_EQ(want.size(), c.frames);
    EXPECT_EQ(ShownRedPictures(store_.File(name(c))), want);
    ExpectEvenProgress(Progress(requests[r]), c.frames);
  }
}

// The stretch and the frames it shows are the input's own, whatever the
// player holds: the end defaults to the input's duration and is clamped to
// it, the picks never pass its last picture (its sound may last longer), and
// a stretch that starts before 0, is empty or backwards, or starts at or past
// the input's end is refused with parameterError and writes nothing: on the
// main thread as any refused request, or, when it takes the input's length
// to know, by the completion alone; so is an input without pictures. No
// export reports a playbackError.
TEST_F(GifExportTest, StretchesFollowTheInputItself) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  // 2 s at 10 fps; 1 s of pictures at 10 fps with 1.5 s of sound; 2 s at 30
  // fps, only ever loaded in the player.
  ASSERT_TRUE(player_test::WriteRecording(store_.File("clip.avi"),
                                          {player_test::Picture(64, 32, 20, 10, 5), {}}));
  ASSERT_TRUE(player_test::WriteRecording(
      store_.File("sound.avi"),
      {player_test::Picture(32, 16, 10, 10, 5), player_test::Tone(8000, 1, 1.5)}));
  ASSERT_TRUE(player_test::WriteRecording(store_.File("fast.avi"),
                                          {player_test::Picture(32, 16, 60, 30, 10), {}}));
  // Sound alone; a picture stream that never got a picture.
  ASSERT_TRUE(player_test::WriteRecording(store_.File("speech.avi"),
                                          {std::nullopt, player_test::Tone(8000, 1, 2.0)}));
  ASSERT_TRUE(
      player_test::WriteRecording(store_.File("blank.avi"), {player_test::Picture(32, 16, 0), {}}));
  struct Input {
    int width, height;
    int duration_ms, fps;
    int last_frame;
  };
  const Input clip = {64, 32, 2000, 10, 19}, sound = {32, 16, 1500, 10, 9};
  struct Case {
    const char* gif;
    const char* input;
    json stretch;  // startMs and endMs, as sent
    int fps;
    const char* code;
    std::string text;      // a refusal's
    bool refused_at_once;  // on the main thread, with the bare string
    size_t frames;         // a success's
  };
  const Case cases[] = {
      {"negative.gif",
       "clip.avi",
       {{"startMs", -20000}},
       10,
       "parameterError",
       "CreateGif startMs must not be negative: -20000",
       true,
       0},
      {"far.gif",
       "clip.avi",
       {{"startMs", -1e308}, {"endMs", 500}},
       50,
       "parameterError",
       "CreateGif startMs must not be negative: -2147483648",
       true,
       0},
      {"empty.gif",
       "clip.avi",
       {{"startMs", 1000}, {"endMs", 1000}},
       10,
       "parameterError",
       "CreateGif endMs must be greater than startMs: startMs 1000, endMs 1000",
       true,
       0},
      {"backwards.gif",
       "clip.avi",
       {{"startMs", 3000}, {"endMs", 1000}},
       10,
       "parameterError",
       "CreateGif endMs must be greater than startMs: startMs 3000, endMs 1000",
       true,
       0},
      {"at-end.gif",
       "clip.avi",
       {{"startMs", 2000}},
       10,
       "parameterError",
       "CreateGif startMs 2000 is at or past the end of clip.avi (2000 ms)",
       false,
       0},
      {"past-end.gif",
       "clip.avi",
       {{"startMs", 5000}, {"endMs", 5200}},
       10,
       "parameterError",
       "CreateGif startMs 5000 is at or past the end of clip.avi (2000 ms)",
       false,
       0},
      {"speech.gif",
       "speech.avi",
       {{"endMs", 1000}},
       10,
       "parameterError",
       "CreateGif inputFilePath holds no pictures: speech.avi",
       false,
       0},
      {"blank.gif", "blank.avi", json::object(), 10, "parameterError",
       "CreateGif inputFilePath holds no pictures: blank.avi", false, 0},
      // Clamped to 2 s: 1.5, 1.6, ... 1.9.
      {"clamped.gif",
       "clip.avi",
       {{"startMs", 1500}, {"endMs", 2147483647}},
       10,
       "none",
       "",
       false,
       5},
      // 1.5 s of sound: frames 0 to 9, then the last one five times more.
      {"sound.gif", "sound.avi", json::object(), 10, "none", "", false, 15},
      // Nothing loaded: the input's own rate picks frames 0 to 4. A name that
      // goes up and down again stays in the store.
      {"up/../first.gif", "clip.avi", {{"endMs", 500}}, 10, "none", "", false, 5},
      // fast.avi (30 fps) in the player: still the input's 10 fps.
      {"other.gif", "clip.avi", json::object(), 4, "none", "", false, 8},
  };
  std::vector<json> lines;
  for (const Case& c : cases) {
    if (std::string(c.gif) == "other.gif") {
      Append(&lines, {Action("load", {{"fileName", "fast.avi"}}), WaitForEvent("loadComplete")});
    }
    json data = {{"inputFilePath", c.input},
                 {"outputFilePath", c.gif},
                 {"width", 32},
                 {"height", 16},
                 {"fps", c.fps}};
    data.update(c.stretch);
    Append(&lines, Export(data));
  }
  std::vector<json> script = {Action("init"), WaitForEvent("initComplete")};
  Append(&script, lines);
  const auto result = vantle_test::RunHostJson(store_.path(), script);
  ASSERT_EQ(result.exit_code, 0) << result.Dump();
  EXPECT_TRUE(result.PageMatching({{"errorCode", "playbackError"}}).empty()) << result.Dump();
  const auto requests = Requests(result);
  ASSERT_EQ(requests.size(), std::size(cases)) << result.Dump();

  for (size_t r = 0; r < std::size(cases); ++r) {
    const Case& c = cases[r];
    SCOPED_TRACE(c.gif);
    const std::vector<json>& request = requests[r];
    // Every name here lies at the top of the store.
    const std::string gif = std::string(c.gif).substr(std::string(c.gif).rfind('/') + 1);
    if (std::string(c.code) != "none") {
      std::vector<json> expected = {kMarker};
      if (c.refused_at_once) expected.push_back(c.text);
      expected.push_back(Completion(c.code, c.text));
      EXPECT_EQ(request, expected);
      EXPECT_FALSE(Exists(gif)) << "nothing written";
      continue;
    }
    EXPECT_EQ(request.back(), Success(c.gif));
    ExpectEvenProgress(Progress(request), c.frames);
    const Input& input = std::string(c.input) == "sound.avi" ? sound : clip;
    const int start = c.stretch.value("startMs", 0);
    const int end = std::min(c.stretch.value("endMs", INT32_MAX), input.duration_ms);
    std::vector<int> picked = PickedFrames(start, end, c.fps, input.fps);
    for (int& k : picked) k = std::min(k, input.last_frame);
    ASSERT_EQ(picked.size(), c.frames);
    const auto pictures = DecodeGif(store_.File(gif), 32, 16);
    ASSERT_EQ(pictures.size(), c.frames);
    for (size_t n = 0; n < c.frames; ++n) {
      EXPECT_GE(vantle_test::RgbPsnr(pictures[n],
                                     ScaledPicture(input.width, input.height, picked[n], 32, 16)),
                30.0)
          << "image " << n << " shows frame " << picked[n];
    }
  }
}

// Requests the module refuses on the main thread: the marker, the error
// text as a bare string, then the completion; no file is made. Every value
// is checked by type first; names of folders are refused for both paths,
// and the recording named stays byte for byte.
TEST_F(GifExportTest, RefusedRequestsAnswerWithTheirTextTwiceAndMakeNoFile) {
  ASSERT_TRUE(player_test::WriteRecording(store_.File("kept.avi"),
                                          {player_test::Picture(16, 8, 5, 10, 5), {}}));
  ASSERT_EQ(mkdir(store_.File("sub").c_str(), 0755), 0);
  std::ifstream kept_file(store_.File("kept.avi"), std::ios::binary);
  const std::string kept(std::istreambuf_iterator<char>(kept_file), {});
  const json good = {{"inputFilePath", "clip.avi"},
                     {"outputFilePath", "out.gif"},
                     {"width", 32},
                     {"height", 16},
                     {"fps", 10},
                     {"endMs", 500}};
  auto with = [&](json change, std::vector<std::string> drop = {}) {
    json data = good;
    data.update(change);
    for (const std::string& key : drop) data.erase(key);
    return data;
  };
  struct Case {
    json data;
    std::string text;
  };
  const Case cases[] = {
      {with(json::object(), {"fps", "width"}), "CreateGif missing param: width"},
      {with(json::object(), {"outputFilePath"}), "CreateGif missing param: outputFilePath"},
      {json::object(), "CreateGif missing param: width"},
      {with({{"outputFilePath", "a:b.gif"}}),
       "CreateGif outputFilePath has reserved chars: /persistent/a:b.gif"},
      {with({{"outputFilePath", "what?.gif"}, {"fps", 0}}),
       "CreateGif outputFilePath has reserved chars: /persistent/what?.gif"},
      {with({{"fps", 0}}), "CreateGif fps must be between 1 and 50: 0"},
      {with({{"fps", -5}}), "CreateGif fps must be between 1 and 50: -5"},
      {with({{"fps", 51}}), "CreateGif fps must be between 1 and 50: 51"},
      {with({{"fps", 100}}), "CreateGif fps must be between 1 and 50: 100"},
      {with({{"width", "32"}}), "createGif width must be an integer"},
      {with({{"height", 16.5}}), "createGif height must be an integer"},
      {with({{"fps", "ten"}}), "createGif fps must be an integer"},
      {with({{"fps", 0.5}}), "createGif fps must be an integer"},
      {with({{"fps", nullptr}}), "createGif fps must be an integer"},
      {with({{"inputFilePath", 42}}), "createGif inputFilePath must be a string"},
      {with({{"outputFilePath", {"out.gif"}}}), "createGif outputFilePath must be a string"},
      {with({{"startMs", "0"}}), "createGif startMs must be an integer"},
      {with({{"startMs", true}}), "createGif startMs must be an integer"},
      {with({{"endMs", 500.5}}), "createGif endMs must be an integer"},
      {with({{"endMs", {{"ms", 500}}}}), "createGif endMs must be an integer"},
      {with({{"width", 0}}), "CreateGif width and height must be between 1 and 16384: 0 x 16"},
      {with({{"height", -16}}), "CreateGif width and height must be between 1 and 16384: 32 x -16"},
      {with({{"width", 16385}, {"height", 2}}),
       "CreateGif width and height must be between 1 and 16384: 16385 x 2"},
      {with({{"height", 65535}}),
       "CreateGif width and height must be between 1 and 16384: 32 x 65535"},
      {with({{"inputFilePath", "../clip.avi"}}),
       "CreateGif inputFilePath leaves the persistent store: ../clip.avi"},
      {with({{"outputFilePath", "../out.gif"}}),
       "CreateGif outputFilePath leaves the persistent store: /persistent/../out.gif"},
      {with({{"outputFilePath", "a/../../out.gif"}}),
       "CreateGif outputFilePath leaves the persistent store: /persistent/a/../../out.gif"},
      {with({{"outputFilePath", "./clip.avi"}}),
       "CreateGif outputFilePath names the input file: /persistent/./clip.avi"},
      {with({{"inputFilePath", "x/../clip.avi"}, {"outputFilePath", "clip.avi"}}),
       "CreateGif outputFilePath names the input file: /persistent/clip.avi"},
      // A name as replies write it is the same file as the bare name.
      {with({{"outputFilePath", "/persistent/clip.avi"}}),
       "CreateGif outputFilePath names the input file: /persistent/clip.avi"},
      {with({{"inputFilePath", "/persistent/clip.avi"}, {"outputFilePath", "clip.avi"}}),
       "CreateGif outputFilePath names the input file: /persistent/clip.avi"},
      {with({{"inputFilePath", "/persistent/./clip.avi"},
             {"outputFilePath", "/persistent/clip.avi"}}),
       "CreateGif outputFilePath names the input file: /persistent/clip.avi"},
      // A NUL byte shows as \0, so that the text does not end there and
      // name clip.avi or out.gif instead.
      {with({{"inputFilePath", "clip.avi\0x"s}}),
       "CreateGif inputFilePath leaves the persistent store: clip.avi\\0x"},
      {with({{"outputFilePath", "out.gif\0.avi"s}}),
       "CreateGif outputFilePath leaves the persistent store: /persistent/out.gif\\0.avi"},
      {with({{"outputFilePath", "/persistent/out.gif\0"s}}),
       "CreateGif outputFilePath leaves the persistent store: /persistent/out.gif\\0"},
      {with({{"inputFilePath", "kept.avi/"}}), "CreateGif inputFilePath names a folder: kept.avi/"},
      {with({{"inputFilePath", "sub"}}), "CreateGif inputFilePath names a folder: sub"},
      {with({{"inputFilePath", ""}}), "CreateGif inputFilePath names a folder: "},
      {with({{"outputFilePath", "kept.avi/"}}),
       "CreateGif outputFilePath names a folder: /persistent/kept.avi/"},
      {with({{"outputFilePath", "./sub/"}}),
       "CreateGif outputFilePath names a folder: /persistent/./sub/"},
      {with({{"outputFilePath", "sub"}}),
       "CreateGif outputFilePath names a folder: /persistent/sub"},
      {with({{"outputFilePath", "/persistent/sub"}}),
       "CreateGif outputFilePath names a folder: /persistent/sub"},
      {with({{"outputFilePath", "/persistent"}}),
       "CreateGif outputFilePath names a folder: /persistent"},
      {with({{"outputFilePath", "/persistent/"}}),
       "CreateGif outputFilePath names a folder: /persistent/"},
      {with({{"inputFilePath", "/persistent/sub"}}),
       "CreateGif inputFilePath names a folder: /persistent/sub"},
      {with({{"inputFilePath", "kept.avi"}, {"outputFilePath", "kept.avi/"}}),
       "CreateGif outputFilePath names a folder: /persistent/kept.avi/"},
  };
  std::vector<json> lines;
  for (const Case& c : cases) Append(&lines, Export(c.data));
  const auto result = RunWithRecording("clip.avi", 16, 8, 10, 10, lines);
  const auto requests = Requests(result);
  ASSERT_EQ(requests.size(), std::size(cases)) << result.Dump();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(requests[i], (std::vector<json>{kMarker, cases[i].text,
                                              Completion("parameterError", cases[i].text)}));
  }
  EXPECT_FALSE(Exists("out.gif"));
  EXPECT_FALSE(Exists("a:b.gif"));
  struct stat info {};
  ASSERT_EQ(stat(store_.File("clip.avi").c_str(), &info), 0);
  EXPECT_GT(info.st_size, 1000) << "the recording named as output is untouched";
  std::ifstream after(store_.File("kept.avi"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), kept);
}

// A name written as replies write paths, "/persistent/" and the name, is
// the same file as the bare name for every command: a recording made under
// it lands at the top of the store, and loads and exports under both names.
// Replies name files under the prefix once, refusals of beginWrite too; a
// refused name holding a NUL shows it as \0 and leaves the recording of the
// name before the NUL as it was.
TEST_F(GifExportTest, NamesWrittenAsReplyPathsAreTheSameFilesForEveryCommand) {
  const json video = {
      {"width", 16}, {"height", 8}, {"FPS", 10}, {"keyframeRate", 1}, {"compressionSetting", 2}};
  std::vector<json> lines;
  for (const std::string& name : {"/persistent/clip.avi/"s, "/persistent/clip.avi\0x"s}) {
    Append(&lines, {Action("beginWrite", {{"fileName", name}, {"video", video}}),
                    WaitForEvent("beginWriteComplete")});
  }
  for (const char* name : {"clip.avi", "/persistent/clip.avi", "/persistent/gone.avi"})
    Append(&lines, {Action("load", {{"fileName", name}}), WaitForEvent("loadComplete")});
  const std::pair<const char*, const char*> exports[] = {
      {"clip.avi", "a.gif"}, {"/persistent/clip.avi", "/persistent/b.gif"}};
  for (const auto& [input, output] : exports) {
    Append(&lines, Export({{"inputFilePath", input},
                           {"outputFilePath", output},
                           {"width", 16},
                           {"height", 8},
                           {"fps", 10}}));
  }
  const auto result = RunWithRecording("/persistent/clip.avi", 16, 8, 10, 10, lines);

  const auto begins = result.PageMatching({{"event", "beginWriteComplete"}});
  ASSERT_EQ(begins.size(), 3u) << result.Dump();
  EXPECT_EQ(begins[0]["errorCode"], "none");
  EXPECT_EQ(begins[1]["errorDetails"], "Could not open file for writing: /persistent/clip.avi/");
  EXPECT_EQ(begins[2]["errorDetails"], "Could not open file for writing: /persistent/clip.avi\\0x");
  const auto loads = result.PageMatching({{"event", "loadComplete"}});
  ASSERT_EQ(loads.size(), 3u) << result.Dump();
  EXPECT_EQ(loads[0]["errorCode"], "none");
  EXPECT_EQ(loads[0]["data"]["width"], 16);
  EXPECT_EQ(loads[1], loads[0]);
  EXPECT_EQ(loads[2], (json{{"event", "loadComplete"},
                            {"errorCode", "fileIoError"},
                            {"errorDetails", "Failed to load file: /persistent/gone.avi"}}));
  const auto requests = Requests(result);
  ASSERT_EQ(requests.size(), 2u) << result.Dump();
  EXPECT_EQ(requests[0].back(), Success("a.gif"));
  EXPECT_EQ(requests[1].back(), Success("b.gif"));

  EXPECT_TRUE(Exists("clip.avi"));
  EXPECT_FALSE(Exists("persistent"));
  const GifTest::DecodedGif gif = GifTest::DecodeGif(store_.File("a.gif"));
  ASSERT_TRUE(gif.ok);
  EXPECT_EQ(gif.images.size(), Progress(requests[0]).size());
  std::ifstream a(store_.File("a.gif"), std::ios::binary),
      b(store_.File("b.gif"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}),
            std::string(std::istreambuf_iterator<char>(b), {}))
      << "the same stretch of the same recording";
}

// A GIF gets the mode a recording gets, the one the umask leaves: giflib on
// its own creates its files 0600.
TEST_F(GifExportTest, GifsAreCreatedWithTheModeOfRecordings) {
  const mode_t before = umask(022);
  const auto result = RunWithRecording("clip.avi", 16, 8, 5, 10,
                                       Export({{"inputFilePath", "clip.avi"},
                                               {"outputFilePath", "clip.gif"},
                                               {"width", 16},
                                               {"height", 8},
                                               {"fps", 10}}));
  umask(before);
  const auto requests = Requests(result);
  ASSERT_EQ(requests.size(), 1u) << result.Dump();
  EXPECT_EQ(requests[0].back(), Success("clip.gif"));
  for (const char* name : {"clip.avi", "clip.gif"}) {
    struct stat info {};
    ASSERT_EQ(stat(store_.File(name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 07777, 0644u) << name;
  }
}

// Failures on the GIF thread complete with unknownError and the reason,
// never with success, and the thread goes on with the next export. The two
// outputs linked to /dev/full fail while writing frames (a GIF larger than
// the write buffer) and when the file is closed (one small frame).
TEST_F(GifExportTest, FailuresWhileExportingAreReportedAndTheNextExportRuns) {
  ASSERT_EQ(symlink("/dev/full", store_.File("full-frames.gif").c_str()), 0);
  ASSERT_EQ(symlink("/dev/full", store_.File("full-close.gif").c_str()), 0);
  auto request = [](const std::string& input, const std::string& output, int width, int height,
                    int end_ms) {
    return json{{"inputFilePath", input},
                {"outputFilePath", output},
                {"width", width},
                {"height", height},
                {"fps", 10},
                {"endMs", end_ms}};
  };
  struct Case {
    json data;
    json reply;
  };
  const Case cases[] = {
      {request("x.avi", "x.gif", 16, 8, 500),
       Completion("unknownError",
                  "Failed to open x.avi for reading, error = 1 / Failed to load file: x.avi")},
      {request("clip.avi", "no-folder/x.gif", 16, 8, 500),
       Completion("unknownError", "Failed to open /persistent/no-folder/x.gif for writing")},
      {request("clip.avi", "full-frames.gif", 256, 128, 2000),
       Completion("unknownError", "could not write frame to /persistent/full-frames.gif")},
      {request("clip.avi", "full-close.gif", 8, 4, 100),
       Completion("unknownError", "Failed to close /persistent/full-close.gif")},
      // A side no frame bitmap can have: refused before anything is opened.
      {request("clip.avi", "wide.gif", 20000, 2, 500),
       Completion("parameterError",
                  "CreateGif width and height must be between 1 and 16384: 20000 x 2")},
      {request("clip.avi", "fine.gif", 16, 8, 300), Success("fine.gif")},
  };
  std::vector<json> lines = {Action("load", {{"fileName", "clip.avi"}}),
                             WaitForEvent("loadComplete")};
  for (const Case& c : cases) Append(&lines, Export(c.data));
  const auto result = RunWithRecording("clip.avi", 64, 32, 20, 10, lines);
  const auto requests = Requests(result);
  ASSERT_EQ(requests.size(), std::size(cases)) << result.Dump();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(requests[i].back(), cases[i].reply);
  EXPECT_FALSE(Exists("x.gif"));
  EXPECT_FALSE(Exists("wide.gif"));
  EXPECT_EQ(GifTest::DecodeGif(store_.File("fine.gif")).images.size(), 3u);
}

// Destroying the instance during an export stops it at its next frame,
// closes its GIF (a whole file of the frames written so far) and drops the
// export queued behind it. Without the stop the first export would run for
// 30000 frames (ten minutes at 50 fps).
TEST_F(GifExportTest, DestroyingTheInstanceStopsTheExportAndDropsThoseQueued) {
  ASSERT_TRUE(player_test::WriteRecording(store_.File("long.avi"), {LongStill(), {}}));
  const json request = {{"inputFilePath", "long.avi"}, {"width", 160}, {"height", 80}, {"fps", 50}};
  json first = request, second = request;
  first["outputFilePath"] = "long.gif";
  second["outputFilePath"] = "queued.gif";
  const auto result =
      vantle_test::RunHostJson(store_.path(), {Action("init"),
                                               WaitForEvent("initComplete"),
                                               Action("createGif", first),
                                               Action("createGif", second),
                                               WaitFor({{"event", "createGifProgress"}}, 3),
                                               {{"$host", "destroy"}}});
  EXPECT_EQ(result.exit_code, 0) << result.Dump();
  EXPECT_TRUE(result.PageMatching({{"event", "createGifComplete"}}).empty()) << result.Dump();
  const GifTest::DecodedGif gif = GifTest::DecodeGif(store_.File("long.gif"));
  ASSERT_TRUE(gif.ok) << "closed with its trailer";
  EXPECT_GE(gif.images.size(), 3u);
  EXPECT_LT(gif.images.size(), 30000u);
  EXPECT_FALSE(Exists("queued.gif"));
}

// "init" reports a GIF thread the browser would not start, and an export
// asked for then is answered at once, as one asked for before "init": with
// ppapiError, after its checks. Nothing runs later by surprise: the export
// refused before "init" does not run when "init" starts the thread.
TEST_F(GifExportTest, ExportsWithoutTheGifThreadAreAnsweredAtOnce) {
  ASSERT_TRUE(player_test::WriteRecording(store_.File("clip.avi"),
                                          {player_test::Picture(16, 8, 5, 10, 5), {}}));
  const json request = {{"inputFilePath", "clip.avi"}, {"width", 16}, {"height", 8}, {"fps", 10}};
  json early = request, late = request, checked = request;
  early["outputFilePath"] = "early.gif";
  late["outputFilePath"] = "late.gif";
  checked["outputFilePath"] = "early.gif";
  checked["fps"] = 0;
  // The encoder thread is the first to start, the GIF thread the second.
  const auto refused =
      vantle_test::RunHostJson(store_.path(), {{{"$host", "switch"}, {"failThreadStart", 2}},
                                               Action("init"),
                                               WaitForEvent("initComplete"),
                                               Action("createGif", late),
                                               WaitForEvent("createGifComplete")});
  const json init_refused = {{"event", "initComplete"},
                             {"errorCode", "ppapiError"},
                             {"errorDetails", "Failed to start GIF thread"}};
  EXPECT_EQ(refused.PageMatching({{"event", "initComplete"}}), std::vector<json>{init_refused})
      << refused.Dump();
  const std::string after_failed_init =
      "createGif sent after a failed init: the GIF thread is not running";
  EXPECT_EQ(Requests(refused),
            (std::vector<std::vector<json>>{
                {kMarker, after_failed_init, Completion("ppapiError", after_failed_init)}}));

  const auto early_run = vantle_test::RunHostJson(
      store_.path(),
      {Action("createGif", checked), WaitForEvent("createGifComplete"), Action("createGif", early),
       WaitForEvent("createGifComplete"), Action("init"), WaitForEvent("initComplete"),
       Action("createGif", late), WaitForEvent("createGifComplete")});
  const std::string before_init = "createGif sent before init: the GIF thread is not running";
  const std::string fps = "CreateGif fps must be between 1 and 50: 0";
  const auto requests = Requests(early_run);
  ASSERT_EQ(requests.size(), 3u) << early_run.Dump();
  EXPECT_EQ(requests[0], (std::vector<json>{kMarker, fps, Completion("parameterError", fps)}));
  EXPECT_EQ(requests[1],
            (std::vector<json>{kMarker, before_init, Completion("ppapiError", before_init)}));
  EXPECT_EQ(requests[2].back(), Success("late.gif"));
  EXPECT_FALSE(Exists("early.gif"));
}

// An input cut while it is exported: the read that fails ends the export,
// which completes with fileIoError naming the frame, and keeps the frames
// before it in a whole GIF.
TEST_F(GifExportTest, AnInputCutWhileExportedEndsTheExportWithFileIoError) {
  // 60 s at 10 fps, exported at 50 fps: 3000 GIF frames, 5 of each
  // recorded one, far more than the export makes before the cut below.
  ASSERT_TRUE(player_test::WriteRecording(store_.File("clip.avi"),
                                          {player_test::Picture(64, 32, 600, 10, 5), {}}));
  const uint64_t frame100 = player_test::VideoChunkPosition(store_.File("clip.avi"), 100);
  ASSERT_GT(frame100, 0u);
  vantle_test::HostSession host(store_.path());
  host.Send({Action("init"), WaitForEvent("initComplete"),
             Action("createGif", {{"inputFilePath", "clip.avi"},
                                  {"outputFilePath", "cut.gif"},
                                  {"width", 64},
                                  {"height", 32},
                                  {"fps", 50}})});
  ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "createGifProgress"}}}}));
  // Frame 100's chunk is torn.
  ASSERT_EQ(truncate(store_.File("clip.avi").c_str(), off_t(frame100 + 4)), 0);
  host.Send({WaitForEvent("createGifComplete")});
  const auto result = host.Finish();
  EXPECT_EQ(result.exit_code, 0) << result.Dump();
  const auto requests = Requests(result);
  ASSERT_EQ(requests.size(), 1u) << result.Dump();
  const json& reply = requests[0].back();
  EXPECT_EQ(reply["errorCode"], "fileIoError") << reply;
  // The export read up to the cut: the first frame it could not read is
  // frame 100, unless it had passed it before the cut came.
  int unread = -1;
  ASSERT_EQ(
      std::sscanf(reply.value("errorDetails", "").c_str(), "Failed to read frame %d of", &unread),
      1)
      << reply;
  EXPECT_EQ(reply["errorDetails"], "Failed to read frame " + std::to_string(unread) +
                                       " of clip.avi: the file is cut short or unreadable");
  EXPECT_GE(unread, 100);
  EXPECT_LT(unread, 600);
  EXPECT_TRUE(result.PageMatching({{"errorCode", "playbackError"}}).empty()) << result.Dump();
  // Every frame before the failed one was written, and the GIF was closed.
  const size_t progress = Progress(requests[0]).size();
  const GifTest::DecodedGif gif = GifTest::DecodeGif(store_.File("cut.gif"));
  ASSERT_TRUE(gif.ok);
  EXPECT_EQ(gif.images.size(), progress - 1);
  EXPECT_GE(gif.images.size(), 500u);
}

// A finished export lets go of its input: the file, the decoder with its
// worker threads and the pictures it keeps. Each export leaves the process
// with the threads it had before, whether it succeeded or not.
TEST_F(GifExportTest, AFinishedExportLeavesNoThreadsBehind) {
  ASSERT_TRUE(player_test::WriteRecording(store_.File("clip.avi"),
                                          {player_test::Picture(64, 32, 20, 10, 5), {}}));
  vantle_test::HostSession host(store_.path());
  ASSERT_GT(host.pid(), 0);
  host.Send({Action("init"), WaitForEvent("initComplete")});
  ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "initComplete"}}}}));
  const int before = vantle_test::ThreadCount(host.pid());
  const json exported = {{"$page", {{"event", "createGifComplete"}}}};
  json request = {{"inputFilePath", "clip.avi"}, {"width", 32}, {"height", 16}, {"fps", 10}};
  for (const char* gif : {"one.gif", "two.gif"}) {
    request["outputFilePath"] = gif;
    host.Send({Action("createGif", request)});
    ASSERT_TRUE(host.ReadUntil(exported));
    EXPECT_EQ(vantle_test::ThreadCount(host.pid()), before) << gif;
  }
  // Refused once the input is open.
  request["startMs"] = 5000;
  host.Send({Action("createGif", request)});
  ASSERT_TRUE(host.ReadUntil(exported));
  EXPECT_EQ(vantle_test::ThreadCount(host.pid()), before);
  const auto result = host.Finish();
  EXPECT_EQ(result.PageMatching({{"event", "createGifComplete"}, {"errorCode", "none"}}).size(), 2u)
      << result.Dump();
}

}  // namespace
