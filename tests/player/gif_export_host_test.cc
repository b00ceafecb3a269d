// The GIF export as a page sees it, through the host program, on recordings
// the page makes in the same script: the replies and their order, and the
// GIF as outside readers see it (giflib's own reader, ffprobe and ffmpeg):
// frame count, delays, looping, and pictures that are the recorded ones
// scaled to the GIF's size.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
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
#include "support/outside_tools.h"
#include "support/page_script.h"
#include "support/picture_compare.h"
#include "support/temp_dir.h"

namespace {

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

// The source frames an export picks: t from start by 1/fps, accumulated,
// while below the end; frame t x the player's rate.
std::vector<int> PickedFrames(double start, double end, int fps, double source_fps) {
  std::vector<int> frames;
  for (double t = start; end > start;) {
    frames.push_back(int(t * source_fps));
    t += 1.0 / fps;
    if (t >= end) break;
  }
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

class GifExportTest : public ::testing::Test {
 protected:
  // Script lines that record `frames` test pictures of width x height at
  // `fps` into `name` through page messages.
  std::vector<json> Recording(const std::string& name, int width, int height, int frames, int fps) {
    std::vector<json> script = {Action("beginWrite", {{"fileName", name},
                                                      {"video",
                                                       {{"width", width},
                                                        {"height", height},
                                                        {"FPS", fps},
                                                        {"keyframeRate", 1},
                                                        {"compressionSetting", 2}}}}),
                                WaitForEvent("beginWriteComplete")};
    for (int k = 0; k < frames; ++k) {
      const std::vector<uint8_t> picture = player_test::TestPicture(width, height, k);
      const std::string file = out_.File(name + "." + std::to_string(k) + ".rgba");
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
                                           int frames, int fps, const std::vector<json>& lines) {
    std::vector<json> script = {Action("init"), WaitForEvent("initComplete")};
    Append(&script, Recording(name, width, height, frames, fps));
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

// A stretch of a recording loaded in the player: the frames the accumulated
// times pick, their progress, delays from the GIF's rate, looping, and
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
      // Ten additions of 0.1 stay just below 1.0: 11 frames.
      {"second.gif", 0, 1000, 10, 48, 24, 11, 10},
      {"quarter.gif", 0, 2500, 4, 64, 32, 10, 25},
      {"late.gif", 1200, 2900, 5, 32, 16, 9, 20},
      // Shorter than one frame interval: one frame, at progress 0.
      {"blink.gif", 500, 550, 10, 16, 8, 1, 10},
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

    const std::vector<int> picked = PickedFrames(c.start_ms * 0.001, c.end_ms * 0.001, c.fps, 10);
    ASSERT_EQ(picked.size(), c.frames);
    const int total = int((c.end_ms * 0.001 - c.start_ms * 0.001) * c.fps);
    std::vector<double> progress;
    for (size_t n = 0; n < c.frames; ++n) progress.push_back(total ? n * (1.0 / total) : 0.0);
    EXPECT_EQ(Progress(request), progress);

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

// Without a recording in the player the stretch ends at 0 unless "endMs"
// says otherwise, and every frame is frame 0 of the input; empty stretches
// succeed with a GIF of no image. Frames past the input's end are reported
// and show black, not what the memory or an earlier export held.
TEST_F(GifExportTest, WithoutARecordingInThePlayerEveryFrameIsTheFirst) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  const json gif = {{"inputFilePath", "clip.avi"}, {"width", 32}, {"height", 16}, {"fps", 10}};
  auto with = [&](json extra) {
    json data = gif;
    data.update(extra);
    return data;
  };
  std::vector<json> lines;
  for (const json& data :
       {with({{"outputFilePath", "nothing.gif"}}),
        with({{"outputFilePath", "first.gif"}, {"endMs", 500}}),
        with({{"outputFilePath", "at-end.gif"}, {"startMs", 2000}, {"endMs", 2000}}),
        with({{"outputFilePath", "backwards.gif"}, {"startMs", 3000}, {"endMs", 1000}}),
        // A name that goes up and down again stays in the store.
        with({{"outputFilePath", "up/../inside.gif"}, {"endMs", 100}})})
    Append(&lines, Export(data));
  // With the recording in the player, frames past its end (2 s).
  Append(&lines, {Action("load", {{"fileName", "clip.avi"}}), WaitForEvent("loadComplete")});
  Append(&lines,
         Export(with({{"outputFilePath", "past.gif"}, {"startMs", 5000}, {"endMs", 5200}})));
  const auto result = RunWithRecording("clip.avi", 64, 32, 20, 10, lines);
  const auto requests = Requests(result);
  ASSERT_EQ(requests.size(), 6u) << result.Dump();

  // A GIF of 32 x 16 with no image: the screen, the looping block and the
  // two comments, then the trailer.
  std::string frameless = std::string("GIF89a\x20\x00\x10\x00\x77\x00\x00", 13) +
                          std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19) +
                          "\x21\xfe\x1d" + std::string(29, ' ') + std::string(1, '\0') +
                          "\x21\xfe\x15" + std::string("Created by Quorvanta\0\0", 22) + "\x3b";
  ASSERT_EQ(frameless.size(), 91u);
  for (const auto& [r, empty] :
       {std::pair<int, std::string>{0, "nothing.gif"}, {2, "at-end.gif"}, {3, "backwards.gif"}}) {
    SCOPED_TRACE(empty);
    EXPECT_EQ(requests[r], (std::vector<json>{kMarker, Success(empty)}));
    std::ifstream file(store_.File(empty), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), frameless);
  }

  EXPECT_EQ(requests[1].back(), Success("first.gif"));
  EXPECT_EQ(Progress(requests[1]), (std::vector<double>{0, 0.2, 0.4, 0.6000000000000001, 0.8}));
  const auto firsts = DecodeGif(store_.File("first.gif"), 32, 16);
  ASSERT_EQ(firsts.size(), 5u);
  for (const auto& picture : firsts)
    EXPECT_GE(vantle_test::RgbPsnr(picture, ScaledPicture(64, 32, 0, 32, 16)), 30.0);

  EXPECT_EQ(requests[4].back(), Success("up/../inside.gif"));
  EXPECT_EQ(GifTest::DecodeGif(store_.File("inside.gif")).images.size(), 1u);

  // Frames 50, 51 and 51 of a 20-frame recording (5.0, 5.1 and
  // 5.199999999999999 s, three frames for a total of 2).
  std::vector<json> past = {kMarker};
  for (const auto& [progress, frame] : {std::pair<double, int>{0.0, 50}, {0.5, 51}, {1.0, 51}}) {
    past.push_back({{"event", "createGifProgress"}, {"data", {{"progress", progress}}}});
    past.push_back(
        {{"errorCode", "playbackError"},
         {"errorDetails", "Tried to load invalid frame '" + std::to_string(frame) + "'"}});
  }
  past.push_back(Success("past.gif"));
  EXPECT_EQ(requests[5], past);
  const auto black = DecodeGif(store_.File("past.gif"), 32, 16);
  ASSERT_EQ(black.size(), 3u);
  for (const auto& picture : black) {
    for (size_t i = 0; i < picture.size(); i += 4) {
      ASSERT_LE(picture[i] + picture[i + 1] + picture[i + 2], 12) << "pixel " << i / 4;
      ASSERT_EQ(picture[i + 3], 255);
    }
  }
}

// Requests the module refuses on the main thread: the marker, the error
// text as a bare string, then the completion; no file is made.
TEST_F(GifExportTest, RefusedRequestsAnswerWithTheirTextTwiceAndMakeNoFile) {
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
      {with({{"fps", 0}}), "CreateGif fps must be between 1 and 100: 0"},
      {with({{"fps", -5}}), "CreateGif fps must be between 1 and 100: -5"},
      {with({{"fps", 101}}), "CreateGif fps must be between 1 and 100: 101"},
      {with({{"fps", "ten"}}), "CreateGif fps must be between 1 and 100: 0"},
      {with({{"fps", 0.5}}), "CreateGif fps must be between 1 and 100: 0"},
      {with({{"width", 0}}), "CreateGif width and height must be between 1 and 65535: 0 x 16"},
      {with({{"height", -16}}), "CreateGif width and height must be between 1 and 65535: 32 x -16"},
      {with({{"width", 65536}}),
       "CreateGif width and height must be between 1 and 65535: 65536 x 16"},
      {with({{"width", 20000}, {"height", 20000}}),
       "CreateGif width x height must not exceed 16384 x 16384: 20000 x 20000"},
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
      // A side no frame bitmap can have.
      {request("clip.avi", "wide.gif", 20000, 2, 500),
       Completion("unknownError", "Failed to allocate a frame of 20000 x 2")},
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
// 200001 frames.
TEST_F(GifExportTest, DestroyingTheInstanceStopsTheExportAndDropsThoseQueued) {
  const json request = {{"inputFilePath", "clip.avi"},
                        {"width", 160},
                        {"height", 80},
                        {"fps", 100},
                        {"endMs", 2000000}};
  json first = request, second = request;
  first["outputFilePath"] = "long.gif";
  second["outputFilePath"] = "queued.gif";
  const auto result = RunWithRecording("clip.avi", 64, 32, 5, 10,
                                       {Action("createGif", first),
                                        Action("createGif", second),
                                        WaitFor({{"event", "createGifProgress"}}, 3),
                                        {{"$host", "destroy"}}});
  EXPECT_TRUE(result.PageMatching({{"event", "createGifComplete"}}).empty()) << result.Dump();
  const GifTest::DecodedGif gif = GifTest::DecodeGif(store_.File("long.gif"));
  ASSERT_TRUE(gif.ok) << "closed with its trailer";
  EXPECT_GE(gif.images.size(), 3u);
  EXPECT_LT(gif.images.size(), 200001u);
  EXPECT_FALSE(Exists("queued.gif"));
}

// "init" reports a GIF thread the browser would not start.
TEST_F(GifExportTest, InitReportsAGifThreadThatDidNotStart) {
  // The encoder thread is the first to start, the GIF thread the second.
  const auto result =
      vantle_test::RunHostJson(store_.path(), {{{"$host", "switch"}, {"failThreadStart", 2}},
                                               Action("init"),
                                               WaitForEvent("initComplete")});
  const json refused = {{"event", "initComplete"},
                        {"errorCode", "ppapiError"},
                        {"errorDetails", "Failed to start GIF thread"}};
  EXPECT_EQ(result.PageMatching({{"event", "initComplete"}}), std::vector<json>{refused})
      << result.Dump();
}

}  // namespace
