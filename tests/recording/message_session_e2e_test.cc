// Message-fed recording end to end through vantle_host: the replies of
// "beginWrite" and "endWrite" as the page sees them, and a session of known
// pictures and a tone checked in the file it leaves (with ffprobe and ffmpeg
// as outside readers, and with the module's own reader and decoder).
#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "recording_file.h"
#include "session_run.h"
#include "support/host_run.h"
#include "support/outside_tools.h"
#include "support/page_script.h"
#include "support/picture_compare.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using recording_test::Files;
using recording_test::ReadRecording;
using recording_test::RecordingFile;
using recording_test::RunToCompletedRecording;
using vantle_test::Action;
using vantle_test::WaitFor;

// Script steps that the tests below reuse. An Action is a command sent as the page would send it,
// and a WaitFor waits for a page message that carries all of the given key/value pairs, so each
// command's reply is in before the script goes on.
const json kInit = Action("init");
const json kInitDone = WaitFor({{"event", "initComplete"}});
const json kBeginDone = WaitFor({{"event", "beginWriteComplete"}});
const json kEndDone = WaitFor({{"event", "endWriteComplete"}});

// Builds an audio section from its four numbers; the bit depth defaults to 16, so a call such as
// Audio(2, 48000, 44100) asks for 16-bit stereo resampled from 48000 to 44100 Hz.
json Audio(int channels, int input, int output, int bits = 16) {
  return {{"bitDepth", bits},
          {"channelCount", channels},
          {"inputSampleRate", input},
          {"outputSampleRate", output}};
}

// What one "beginWrite" is expected to bring back: the data sent, the errorCode and errorDetails
// of the reply, and whether the reply carries a "data" key at all.
struct Reply {
  json data;  // beginWrite data
  std::string code;
  std::string text;
  bool has_data;
};

// A session of both sections with one key changed: `key` of the top level,
// or "video.KEY" or "audio.KEY".
json BeginWith(const std::string& key, const json& value) {
  // The base session is valid: a 64x48 video section and a stereo 48000-to-44100 audio section.
  // Only the named key differs from it, so the reply it gets speaks of that key alone.
  json data = {{"fileName", "a.avi"},
               {"video", {{"width", 64}, {"height", 48}}},
               {"audio", Audio(2, 48000, 44100)}};
  // "video.width" splits at the dot into data["video"]["width"]. A key with no dot replaces the
  // whole top-level entry, so "video" set to "64x48" turns the section itself into a string.
  const size_t dot = key.find('.');
  if (dot == std::string::npos) {
    data[key] = value;
  } else {
    data[key.substr(0, dot)][key.substr(dot + 1)] = value;
  }
  return data;
}

// Adds a track handle of 1 and the given id to a section, so that a non-string mediaStreamId can
// be sent with an otherwise complete section.
json WithTrack(json section, const json& id) {
  section["mediaStreamTrack"] = 1;
  section["mediaStreamId"] = id;
  return section;
}

// A refusal of the value's type or size, named after its key.
Reply Refused(const std::string& key, const json& value, const std::string& text) {
  // Each refusal built here expects a reply with no "data" key.
  return {BeginWith(key, value), "parameterError", text, false};
}

// The text quotes the rate as the module reads it, so the -1e300 case below is reported as
// -2147483648.
std::string BelowRange(const std::string& rate) {
  return "Audio input sample rate " + rate + " is below 3000 (the range is 3000 to 768000)";
}

// The replies are matched by position, so the order of the table, the script and the begins/ends
// vectors must stay in step.
TEST(MessageSessionTest, BeginAndEndRepliesAsThePageSeesThem) {
  vantle_test::TempDir store("recording-replies");
  const json video = {{"width", 64}, {"height", 48}};
  const std::string integer = " must be an integer", string = " must be a string";
  const Reply replies[] = {
      {{{"fileName", "a.avi"}}, "parameterError", "No video or audio sections specified.", false},
      {{{"video", video}}, "parameterError", "No file name specified", false},
      {{{"fileName", "a.avi"}, {"fileType", "AVI"}, {"video", video}},
       "parameterError",
       "File type is invalid or missing.",
       false},
      {{{"fileName", "a.avi"}, {"video", {{"width", 64}, {"height", -1}}}},
       "parameterError",
       "Video width and height must be between 1 and 16384",
       false},
      {{{"fileName", "a.avi"}, {"audio", Audio(2, 2000000000, 8000)}},
       "parameterError",
       "Audio input sample rate must not exceed 768000",
       false},
      {{{"fileName", "a.avi"}, {"audio", Audio(3, 48000, 48000)}},
       "parameterError",
       "Invalid audio channel count",
       true},
      {{{"fileName", "a.avi"}, {"audio", Audio(2, 48000, 48000)}},
       "parameterError",
       "Invalid audio output sample rate",
       true},
      {{{"fileName", "a.avi"}, {"audio", Audio(2, 48000, 44100, 8)}},
       "parameterError",
       "Invalid audio bit depth",
       true},
      // Every key of the wrong type, and sample rates of no sound.
      Refused("fileName", 42, "beginWrite fileName" + string),
      Refused("fileType", 1, "beginWrite fileType" + string),
      Refused("video", "64x48", "beginWrite video must be an object"),
      Refused("audio", json::array({48000}), "beginWrite audio must be an object"),
      Refused("video.width", "16", "beginWrite video.width" + integer),
      Refused("video.height", 4.5, "beginWrite video.height" + integer),
      Refused("video.FPS", "10", "beginWrite video.FPS" + integer),
      Refused("video.keyframeRate", true, "beginWrite video.keyframeRate" + integer),
      Refused("video.compressionSetting", nullptr, "beginWrite video.compressionSetting" + integer),
      Refused("audio.bitDepth", "16", "beginWrite audio.bitDepth" + integer),
      Refused("audio.channelCount", 1.5, "beginWrite audio.channelCount" + integer),
      Refused("audio.inputSampleRate", "48000", "beginWrite audio.inputSampleRate" + integer),
      Refused("audio.outputSampleRate", json::object(),
              "beginWrite audio.outputSampleRate" + integer),
      Refused("captureDelay", "5", "beginWrite captureDelay" + integer),
      {{{"fileName", "a.avi"}, {"video", WithTrack(video, 7)}},
       "parameterError",
       "beginWrite video.mediaStreamId" + string,
       false},
      {{{"fileName", "a.avi"}, {"audio", WithTrack(Audio(1, 8000, 8000), json::array())}},
       "parameterError",
       "beginWrite audio.mediaStreamId" + string,
       false},
      Refused("audio.inputSampleRate", 1, BelowRange("1")),
      Refused("audio.inputSampleRate", 2999, BelowRange("2999")),
      Refused("audio.inputSampleRate", 0, BelowRange("0")),
      Refused("audio.inputSampleRate", -2147483648LL, BelowRange("-2147483648")),
      Refused("audio.inputSampleRate", -1e300, BelowRange("-2147483648")),
      {{{"fileName", "no/such/dir/a.avi"}, {"video", video}},
       "fileIoError",
       "Could not open file for writing: /persistent/no/such/dir/a.avi",
       true},
      {{{"fileName", "../outside.avi"}, {"video", video}},
       "fileIoError",
       "Could not open file for writing: /persistent/../outside.avi",
       true},
  };
  // The first begin and end are sent before "init", so begins[0] and ends[0] are the replies given
  // when no encoder thread is running; every later index is shifted by one because of them.
  std::vector<json> script{Action("beginWrite", {{"fileName", "early.avi"}, {"video", video}}),
                           kBeginDone,
                           Action("endWrite"),
                           kEndDone,
                           kInit,
                           kInitDone};
  // One begin per table entry, each followed by a wait, so that each reply comes back in table
  // order.
  for (const Reply& reply : replies) {
    script.push_back(Action("beginWrite", reply.data));
    script.push_back(kBeginDone);
  }
  // Nothing is open after the failures; then a session, a second begin while
  // it is open, and two ends.
  script.push_back(Action("endWrite"));
  // After all the refusals no session is open, so this end gets the no-writer reply (ends[1]).
  script.push_back(kEndDone);
  // The only valid session of the test; its file is the only one the store should hold at the end.
  script.push_back(Action("beginWrite", {{"fileName", "ok.avi"}, {"video", video}}));
  script.push_back(kBeginDone);
  // A second begin while ok.avi is open; it is refused and must not replace the open session.
  script.push_back(
      Action("beginWrite", {{"fileName", "other.avi"}, {"audio", Audio(1, 8000, 8000)}}));
  script.push_back(kBeginDone);
  // The first of these two ends closes ok.avi (ends[2]); the second finds nothing open (ends[3]).
  script.push_back(Action("endWrite"));
  script.push_back(kEndDone);
  script.push_back(Action("endWrite"));
  script.push_back(kEndDone);

  // Runs the whole script in one host process; a non-zero exit fails the test with the host's full
  // log.
  const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  const std::vector<json> begins = run.PageMatching({{"event", "beginWriteComplete"}});
  const std::vector<json> ends = run.PageMatching({{"event", "endWriteComplete"}});
  // The table's entries plus the begin sent before init, ok.avi and other.avi make three more
  // replies.
  ASSERT_EQ(begins.size(), std::size(replies) + 3) << run.Dump();
  // Four ends: the one sent before init, the one after the refusals, the one that closes ok.avi
  // and the extra one.
  ASSERT_EQ(ends.size(), 4u) << run.Dump();

  // Before "init" nothing hangs: both commands complete with ppapiError.
  EXPECT_EQ(begins[0]["errorCode"], "ppapiError");
  EXPECT_EQ(begins[0]["errorDetails"],
            "beginWrite sent before init: the encoder thread is not running");
  EXPECT_EQ(ends[0]["errorCode"], "ppapiError");
  EXPECT_FALSE(ends[0].contains("data"));

  // begins[i + 1] skips the reply to the begin sent before init.
  for (size_t i = 0; i < std::size(replies); ++i) {
    const json& seen = begins[i + 1];
    SCOPED_TRACE(replies[i].data.dump());
    EXPECT_EQ(seen["errorCode"], replies[i].code);
    EXPECT_EQ(seen["errorDetails"], replies[i].text);
    EXPECT_EQ(seen.contains("data"), replies[i].has_data);
    // A failed begin leaves no file and no session.
    if (replies[i].has_data) {
      // When a reply carries "data" at all, it must be an empty object.
      EXPECT_EQ(seen["data"], json::object());
    }
  }
  // The reply to ok.avi echoes the video size it opened with.
  const json& opened = begins[std::size(replies) + 1];
  EXPECT_EQ(opened["errorCode"], "none");
  EXPECT_EQ(opened["data"], (json{{"width", 64}, {"height", 48}}));
  const json& second = begins[std::size(replies) + 2];
  EXPECT_EQ(second["errorCode"], "videoWriterError");
  EXPECT_EQ(second["errorDetails"],
            "beginWrite sent while a recording is open; send endWrite first");

  // The same reply is expected for both ends that find no session: the one after the refusals and
  // the one after ok.avi has already closed.
  const json no_writer = {{"errorCode", "videoWriterError"},
                          {"errorDetails", "endWrite sent with no writer configured."},
                          {"event", "endWriteComplete"}};
  EXPECT_EQ(ends[1], no_writer);
  EXPECT_EQ(ends[2],
            (json{{"errorCode", "none"}, {"errorDetails", ""}, {"event", "endWriteComplete"}}));
  EXPECT_EQ(ends[3], no_writer);
  // Only ok.avi is left: neither the refused begins nor other.avi create a file.
  EXPECT_EQ(Files(store.path()), std::vector<std::string>{"ok.avi"});
  // Checks the directory above the store, where a name with "../" would land if it were taken as a
  // path from the store.
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::path(store.path()).parent_path() / "outside.avi"));
}

// Every picture in these tests is 64 x 48, the size their sessions open with.
constexpr int kWidth = 64, kHeight = 48;

// A screen-like picture: flat panels, a gradient and a box that moves.
std::vector<uint8_t> Picture(int k) {
  // RGBA, four bytes per pixel, rows laid out one after the other.
  std::vector<uint8_t> p(size_t(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* px = &p[(size_t(y) * kWidth + x) * 4];
      // A 12 x 16 box at x from 2k, rows 10 to 25. For k = 14 it covers x 28 to 39, and for k = 26
      // it covers x 52 to 63, which is the last column.
      const bool box = x >= 2 * k && x < 2 * k + 12 && y >= 10 && y < 26;
      // Outside the box, red rises 2 per column from 40 to 166, green is 200 above row 24 and 60
      // from it down, and blue is 100 plus the row.
      px[0] = box ? 230 : uint8_t(40 + x * 2);
      px[1] = box ? 40 : uint8_t(y < 24 ? 200 : 60);
      px[2] = box ? 40 : uint8_t(100 + y);
      // Alpha is always fully opaque.
      px[3] = 255;
    }
  }
  return p;
}

// Empty lines are dropped, so a trailing newline in a tool's output adds no entry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

TEST(MessageSessionTest, PicturesAndToneReachTheFileAsSent) {
  VANTLE_REQUIRE_TOOL("ffprobe");
  VANTLE_REQUIRE_TOOL("ffmpeg");
  vantle_test::TempDir store("recording-store");
  vantle_test::TempDir inputs("recording-inputs");

  // Frame numbers at 60 fps ("FPS" 100 is clamped), stamped k * 1000 / 60;
  // 9 to 11 get no frame.
  const std::vector<int> numbers{0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14};
  // A keyframe interval of 3 and stereo at 22050 Hz in and out, so the sound is not resampled.
  std::vector<json> script{
      kInit, kInitDone,
      Action(
          "beginWrite",
          {{"fileName", "session.avi"},
           {"video", {{"width", kWidth}, {"height", kHeight}, {"FPS", 100}, {"keyframeRate", 3}}},
           {"audio", Audio(2, 22050, 22050)}}),
      kBeginDone};
  for (int k : numbers) {
    const std::vector<uint8_t> picture = Picture(k);
    const std::string path =
        inputs.WriteFile("f" + std::to_string(k), picture.data(), picture.size());
    // Frame k is stamped k * 1000 / 60 ms, e.g. 200 ms for k = 12, which puts it in slot 12 at 60
    // fps.
    script.push_back(Action("receiveFrame", {{"width", kWidth},
                                             {"height", kHeight},
                                             {"timeStampMS", k * 1000.0 / 60},
                                             {"buffer", {{"$abFile", path}}}}));
  }
  // One second of a 1 kHz tone in 1024-frame hand-overs; the first two
  // samples of each channel are set apart to be found in the first block.
  constexpr int kRate = 22050, kBuffers = 22, kFrames = 1024;
  for (int b = 0; b < kBuffers; ++b) {
    std::vector<float> left(kFrames), right(kFrames);
    for (int i = 0; i < kFrames; ++i) {
      // Time runs on across buffers (buffer 1 starts at 1024 / 22050 s), so the tone keeps its
      // phase from one buffer to the next.
      const double t = double(b * kFrames + i) / kRate;
      left[i] = right[i] = float(0.5 * std::sin(2 * M_PI * 1000.0 * t));
    }
    // Out-of-range and distinct values, so the header check below can tell the channels and
    // samples apart and see 1.5 saturate.
    if (b == 0) {
      left[0] = 1.0f, left[1] = 0.5f;
      right[0] = -1.0f, right[1] = 1.5f;
    }
    const std::string l = inputs.WriteFile("l" + std::to_string(b), left.data(), left.size() * 4);
    const std::string r = inputs.WriteFile("r" + std::to_string(b), right.data(), right.size() * 4);
    script.push_back(
        Action("receiveAudioBuffer", {{"channelData", {{{"$abFile", l}}, {{"$abFile", r}}}}}));
  }
  vantle_test::HostResult run;
  // Stops the test here if the run did not leave a completed recording.
  ASSERT_NO_FATAL_FAILURE(RunToCompletedRecording(store.path(), script, &run));
  EXPECT_TRUE(run.PageMatching({{"errorCode", "videoWriterError"}}).empty()) << run.Dump();
  const std::string file = store.File("session.avi");

  // ffprobe: the streams in order, the clamped rate, one packet per frame
  // number with the no-change fillers, keyframes where the interval puts them.
  const vantle_test::CommandResult streams = vantle_test::RunCommand(
      {"ffprobe", "-v", "error", "-show_entries", "stream=codec_tag_string,codec_name,r_frame_rate",
       "-of", "json", file});
  ASSERT_EQ(streams.exit_code, 0) << streams.err;
  const json info = json::parse(streams.out);
  ASSERT_EQ(info["streams"].size(), 2u);
  // The video stream's tag and the sound's codec, in stream order.
  EXPECT_EQ(info["streams"][0]["codec_tag_string"], "jyv2");
  EXPECT_EQ(info["streams"][0]["r_frame_rate"], "60/1");
  EXPECT_EQ(info["streams"][1]["codec_name"], "adpcm_ms");
  const vantle_test::CommandResult packets =
      vantle_test::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "packet=size,flags", "-of", "csv=p=0", file});
  ASSERT_EQ(packets.exit_code, 0) << packets.err;
  std::string layout;
  // Each csv line is "size,flags". A packet of size 1 is a filler and is drawn '.', a flag
  // containing K is drawn 'K', and every other packet is drawn 'f'.
  for (const std::string& line : Lines(packets.out)) {
    const bool filler = line.rfind("1,", 0) == 0;
    layout += filler ? '.' : line.find('K') != std::string::npos ? 'K' : 'f';
  }
  // One character per frame number 0 to 14; positions 9 to 11 are the fillers for the numbers that
  // got no picture.
  EXPECT_EQ(layout, "KfffKfffK...ffK");

  // Our reader and decoder: every chunk shows the frame last sent up to it.
  const RecordingFile recording = ReadRecording(file);
  ASSERT_EQ(recording.streams.size(), 2u);
  // The decoder gives one picture per chunk, fillers included, so there are 15 pictures for frame
  // numbers 0 to 14.
  const std::vector<std::vector<uint8_t>> decoded =
      recording_test::DecodePictures(recording.streams[0], kWidth, kHeight);
  ASSERT_EQ(decoded.size(), 15u);
  // Holds the last frame number actually sent; for chunks 9 to 11 it stays 8, the picture a filler
  // repeats.
  int shown = 0;
  for (int n = 0; n < 15; ++n) {
    if (std::find(numbers.begin(), numbers.end(), n) != numbers.end()) shown = n;
    EXPECT_GE(vantle_test::RgbPsnr(decoded[n], Picture(shown)), 40.0) << "chunk " << n;
  }

  // The first block's header holds the first converted samples verbatim
  // (1.5 saturates); ffmpeg hears the tone at 1 kHz.
  EXPECT_EQ(recording_test::BlockHeaderSamples(recording.streams[1].chunks[0].bytes, 2),
            (std::vector<int16_t>{32767, -32767, 16383, 32767}));
  // The sound as ffmpeg decodes it; it must hold at least every frame that was sent.
  const std::vector<int16_t> samples = recording_test::DecodedSound(file);
  ASSERT_GE(samples.size(), size_t(kBuffers * kFrames));
  EXPECT_NEAR(recording_test::ToneFrequency(samples, 1000, kBuffers * kFrames - 1000, kRate),
              1000.0, 10.0);
}

TEST(MessageSessionTest, EveryPictureStampedAtThirtyFpsKeepsItsOwnSlot) {
  vantle_test::TempDir store("recording-slots");
  vantle_test::TempDir inputs("recording-slots-inputs");
  // Two seconds at 30 fps, stamped k * 1000 / 30 with the fraction, as a
  // page's clock gives them; neighbours always differ.
  constexpr int kPictures = 60;
  // The box position repeats only every 27 pictures, so neighbouring pictures always differ, and a
  // slot showing its neighbour's picture fails the PSNR check.
  auto picture = [](int k) { return Picture(k % 27); };
  std::vector<json> script{
      kInit, kInitDone,
      Action("beginWrite",
             {{"fileName", "slots.avi"}, {"video", {{"width", kWidth}, {"height", kHeight}}}}),
      kBeginDone};
  // k * 1000 / 30 keeps its fraction, e.g. 33.333... ms for k = 1; each picture must still land in
  // slot k and not merge with or skip a neighbour.
  for (int k = 0; k < kPictures; ++k) {
    const std::vector<uint8_t> pixels = picture(k);
    script.push_back(Action(
        "receiveFrame",
        {{"width", kWidth},
         {"height", kHeight},
         {"timeStampMS", k * 1000.0 / 30},
         {"buffer",
          {{"$abFile", inputs.WriteFile(std::to_string(k), pixels.data(), pixels.size())}}}}));
  }
  vantle_test::HostResult run;
  ASSERT_NO_FATAL_FAILURE(RunToCompletedRecording(store.path(), script, &run));
  EXPECT_TRUE(run.PageMatching({{"errorCode", "videoWriterError"}}).empty()) << run.Dump();

  const RecordingFile recording = ReadRecording(store.File("slots.avi"));
  ASSERT_EQ(recording.streams.size(), 1u);
  const std::vector<std::vector<uint8_t>> decoded =
      recording_test::DecodePictures(recording.streams[0], kWidth, kHeight);
  // Exactly one chunk per picture: none dropped and none added.
  ASSERT_EQ(decoded.size(), size_t(kPictures));
  for (int k = 0; k < kPictures; ++k) {
    // A chunk longer than one byte is a real picture, not a no-change filler.
    EXPECT_GT(recording.streams[0].chunks[k].bytes.size(), 1u) << "slot " << k;
    EXPECT_GE(vantle_test::RgbPsnr(decoded[k], picture(k)), 40.0) << "slot " << k;
  }
}

TEST(MessageSessionTest, SoundInAudioWorkletChunksRecordsWithoutAnError) {
  vantle_test::TempDir store("recording-worklet");
  vantle_test::TempDir inputs("recording-worklet-inputs");
  // An audio worklet hands over 128 frames at a time; at 48 kHz recorded at
  // 8 kHz the resampler's filter delay swallows the first few whole.
  constexpr int kBuffers = 28, kFrames = 128;
  std::vector<json> script{
      kInit, kInitDone,
      Action("beginWrite", {{"fileName", "worklet.avi"}, {"audio", Audio(2, 48000, 8000)}}),
      kBeginDone};
  for (int b = 0; b < kBuffers; ++b) {
    std::vector<float> tone(kFrames);
    // A plain sine that runs on across buffers; the same file feeds both channels.
    for (int i = 0; i < kFrames; ++i) tone[i] = float(0.5 * std::sin(0.05 * (b * kFrames + i)));
    const std::string path = inputs.WriteFile(std::to_string(b), tone.data(), tone.size() * 4);
    script.push_back(Action("receiveAudioBuffer",
                            {{"channelData", {{{"$abFile", path}}, {{"$abFile", path}}}}}));
  }
  vantle_test::HostResult run;
  ASSERT_NO_FATAL_FAILURE(RunToCompletedRecording(store.path(), script, &run));
  // Every page message must be an event reply; a bare error message would fail here.
  for (const json& message : run.Page()) EXPECT_TRUE(message.contains("event")) << message.dump();

  const RecordingFile recording = ReadRecording(store.File("worklet.avi"));
  ASSERT_EQ(recording.streams.size(), 1u);
  // 3584 x 8000 / 48000 = 597.33.
  const double expected = kBuffers * kFrames * 8000.0 / 48000.0;
  const size_t frames = recording_test::SoundFrames(recording.streams[0]);
  // At most two frames short of the exact count, and less than one block's worth over it, because
  // the last block may be padded.
  EXPECT_GE(double(frames), expected - 2.0);
  EXPECT_LT(double(frames), expected + recording_test::FramesPerBlock(recording.streams[0]));
}

TEST(MessageSessionTest, SoundSentBackToBackIsKeptWhole) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  // A page that hands over seconds of 48 kHz stereo at once, in an audio
  // worklet's 128-frame buffers and in 480-frame ones: every buffer reaches
  // the file, as one steady 440 Hz tone of the length sent.
  const struct { int buffers, frames; } cases[] = {{1125, 128}, {600, 480}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.buffers) + " buffers of " + std::to_string(c.frames));
    vantle_test::TempDir store("recording-burst");
    vantle_test::TempDir inputs("recording-burst-inputs");
    std::vector<json> script{
        kInit, kInitDone,
        Action("beginWrite", {{"fileName", "burst.avi"}, {"audio", Audio(2, 48000, 44100)}}),
        kBeginDone};
    for (int b = 0; b < c.buffers; ++b) {
      std::vector<float> tone(c.frames);
      // The phase runs on across buffers, so a lost or repeated buffer shows up as a gap or a jump
      // in the tone.
      for (int i = 0; i < c.frames; ++i)
        tone[i] = float(0.5 * std::sin(2 * M_PI * 440 * double(b * c.frames + i) / 48000));
      const std::string path = inputs.WriteFile(std::to_string(b), tone.data(), tone.size() * 4);
      script.push_back(Action("receiveAudioBuffer",
                              {{"channelData", {{{"$abFile", path}}, {{"$abFile", path}}}}}));
    }
    vantle_test::HostResult run;
    ASSERT_NO_FATAL_FAILURE(RunToCompletedRecording(store.path(), script, &run));
    // No status update may report an overflow while the burst is taken in.
    EXPECT_TRUE(
        run.PageMatching({{"event", "encoderStatusUpdate"}, {"data", {{"overflowOccurred", true}}}})
            .empty())
        << run.Dump();

    const std::vector<int16_t> samples = recording_test::DecodedSound(store.File("burst.avi"));
    // Trims trailing samples quieter than 2000 in magnitude, so that end marks where the tone
    // stops.
    size_t end = samples.size();
    while (end > 0 && std::abs(int(samples[end - 1])) < 2000) --end;
    const double sent = double(c.buffers) * c.frames / 48000;
    // The tone must last as long as what was sent, within 10 ms (441 samples). The windows below
    // are 1102 samples, about 25 ms at 44100 Hz, and each must peak above 12000, against an
    // amplitude of about 16383 at 0.5.
    EXPECT_NEAR(double(end) / 44100, sent, 0.010);
    // No quiet stretch: every 25 ms holds the tone.
    for (size_t at = 0; at + 1102 <= end; at += 1102)
      ASSERT_GT(recording_test::Peak(samples, at, at + 1102), 12000) << "at " << at / 44.1 << " ms";
  }
}

TEST(MessageSessionTest, DestroyingTheInstanceKeepsTheRecordingSoFar) {
  vantle_test::TempDir store("recording-destroy");
  vantle_test::TempDir inputs("recording-destroy-inputs");
  std::vector<json> script{
      kInit, kInitDone,
      Action("beginWrite",
             {{"fileName", "cut.avi"}, {"video", {{"width", kWidth}, {"height", kHeight}}}}),
      kBeginDone};
  for (int k = 0; k < 5; ++k) {
    const std::vector<uint8_t> picture = Picture(k);
    // Stamps 0, 34, 68, 102 and 136 ms, one picture after another.
    script.push_back(Action(
        "receiveFrame",
        {{"width", kWidth},
         {"height", kHeight},
         {"timeStampMS", k * 34},
         {"buffer",
          {{"$abFile", inputs.WriteFile(std::to_string(k), picture.data(), picture.size())}}}}));
  }
  // The host destroys the instance without any "endWrite" being sent.
  script.push_back({{"$host", "destroy"}});
  const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  const RecordingFile recording = ReadRecording(store.File("cut.avi"));
  // The file cut short must still open and hold all five pictures.
  ASSERT_TRUE(recording.opened);
  ASSERT_EQ(recording.streams.size(), 1u);
  EXPECT_EQ(recording.streams[0].chunks.size(), 5u);
}

TEST(MessageSessionTest, DamagedPageInputIsRefusedAndWritesNothing) {
  vantle_test::TempDir store("recording-damaged");
  const json tiny = {{"$ab", "AAAAAA=="}};                                        // 4 bytes
  // 32 x 16 x 4 = 2048 bytes; 2048 / 3 x 4 in integer steps is 2728, plus 4 gives 2732 characters,
  // which the comment beside it counts as at least 2048 bytes.
  const json frame_bytes = {{"$ab", std::string(32 * 16 * 4 / 3 * 4 + 4, 'A')}};  // >= 2048 bytes
  auto frame = [&](const json& changes) {
    json data = {{"width", 32}, {"height", 16}, {"timeStampMS", 0}, {"buffer", frame_bytes}};
    data.update(changes);
    return Action("receiveFrame", data);
  };
  const json four = {{"$ab", "AAAAAA=="}};
  const json eight = {{"$ab", "AAAAAAAAAAA="}};
  const json six = {{"$ab", "AAAAAAAA"}};
  // Each bad command, paired with the exact errorDetails its refusal must carry, in the order they
  // are sent.
  const std::vector<std::pair<json, std::string>> refused{
      {Action("receiveFrame", {{"width", 32}, {"height", 16}, {"buffer", tiny}}),
       "Frame data missing parameter: timeStampMS"},
      {frame({{"buffer", "pixels"}}), "receiveFrame buffer must be an ArrayBuffer"},
      {frame({{"buffer", tiny}}), "receiveFrame buffer holds 4 bytes, a 32x16 frame needs 2048"},
      {frame({{"width", "32"}}), "receiveFrame width must be an integer"},
      {frame({{"height", 16.5}}), "receiveFrame height must be an integer"},
      {frame({{"timeStampMS", "40"}}), "receiveFrame timeStampMS must be a number"},
      {frame({{"timeStampMS", nullptr}}), "receiveFrame timeStampMS must be a number"},
      {frame({{"width", 0}}), "receiveFrame width and height must be between 1 and 16384"},
      {frame({{"width", 100000}, {"height", 100000}}),
       "receiveFrame width and height must be between 1 and 16384"},
      {frame({{"timeStampMS", -1}}), "receiveFrame timeStampMS must not be negative"},
      {frame({{"timeStampMS", 2000000000}}),
       "receiveFrame timeStampMS 2000000000 is more than ten minutes past the last frame (0)"},
      {frame({{"width", 16}}), "receiveFrame size 16x16 differs from the recording's 32x16"},
      {Action("receiveAudioBuffer", json::object()),
       "ReceiveAudioBuffer called with no channel data"},
      {Action("receiveAudioBuffer", {{"channelData", json::array()}}),
       "ReceiveAudioBuffer called with no channel data"},
      {Action("receiveAudioBuffer", {{"channelData", {four, "x"}}}),
       "receiveAudioBuffer channelData must hold ArrayBuffers of one length, a multiple of 4 "
       "bytes"},
      {Action("receiveAudioBuffer", {{"channelData", {eight, four}}}),
       "receiveAudioBuffer channelData must hold ArrayBuffers of one length, a multiple of 4 "
       "bytes"},
      {Action("receiveAudioBuffer", {{"channelData", {six, six}}}),
       "receiveAudioBuffer channelData must hold ArrayBuffers of one length, a multiple of 4 "
       "bytes"},
      {Action("receiveAudioBuffer", {{"channelData", {four}}}),
       "AudioWriter::WriteBuffer received data with incorrect channel count"},
      {Action("receiveAudioBuffer", {{"channelData", json::array({four, four, four, four, four,
                                                                  four, four, four, four})}}),
       "receiveAudioBuffer channelData holds 9 channels, more than 8"},
  };
  // The session is 32 x 16 video with stereo 8000 Hz sound. frame(json::object()) is the first
  // good frame, stamped 0; the later timestamp checks count from it.
  std::vector<json> script{kInit, kInitDone,
                           Action("beginWrite", {{"fileName", "kept.avi"},
                                                 {"video", {{"width", 32}, {"height", 16}}},
                                                 {"audio", Audio(2, 8000, 8000)}}),
                           kBeginDone, frame(json::object())};
  // Each bad command is followed by a wait for its own refusal, so the refusals arrive in the
  // order of the list.
  for (const auto& bad : refused) {
    script.push_back(bad.first);
    script.push_back(WaitFor({{"errorDetails", bad.second}}));
  }
  // The second good frame at 40 ms and one good sound buffer show the session still takes input
  // after every refusal.
  script.push_back(frame({{"timeStampMS", 40}}));
  script.push_back(Action("receiveAudioBuffer", {{"channelData", {eight, eight}}}));
  script.push_back(Action("endWrite"));
  script.push_back(kEndDone);
  const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  // Messages with no "event" key are the refusals; their count must equal the list's.
  std::vector<std::string> errors;
  for (const json& message : run.Page()) {
    if (!message.contains("event")) errors.push_back(message["errorDetails"]);
  }
  ASSERT_EQ(errors.size(), refused.size()) << run.Dump();
  for (size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(errors[i], refused[i].second);
    // Every refusal is reported as a parameterError.
    EXPECT_EQ(run.PageMatching({{"errorDetails", refused[i].second}})[0]["errorCode"],
              "parameterError");
  }
  // The session still ends cleanly, exactly once.
  EXPECT_EQ(run.PageMatching({{"event", "endWriteComplete"}, {"errorCode", "none"}}).size(), 1u);
  // Only the two good frames (0 and 1) and the good sound reached the file.
  const RecordingFile recording = ReadRecording(store.File("kept.avi"));
  ASSERT_EQ(recording.streams.size(), 2u);
  EXPECT_EQ(recording.streams[0].chunks.size(), 2u);
  EXPECT_EQ(recording.streams[1].chunks.size(), 1u);
}

TEST(MessageSessionTest, TrackCommandsRefuseAnIdThatIsNotAString) {
  vantle_test::TempDir store("recording-track-ids");
  // Both track commands are sent with a non-string id: 5 for addMediaStream, an object for
  // activateMediaStream.
  const vantle_test::HostResult run = vantle_test::RunHostJson(
      store.path(),
      {kInit, kInitDone, Action("addMediaStream", {{"mediaStreamTrack", 1}, {"mediaStreamId", 5}}),
       WaitFor({{"event", "addMediaStreamComplete"}}),
       Action("activateMediaStream", {{"mediaStreamId", json::object()}}),
       WaitFor({{"event", "activateMediaStreamComplete"}})});
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  // Each command is answered exactly once, by its completion event carrying the parameter error.
  EXPECT_EQ(
      run.PageMatching({{"event", "addMediaStreamComplete"}}),
      (std::vector<json>{{{"event", "addMediaStreamComplete"},
                          {"errorCode", "parameterError"},
                          {"errorDetails", "addMediaStream mediaStreamId must be a string"}}}));
  EXPECT_EQ(run.PageMatching({{"event", "activateMediaStreamComplete"}}),
            (std::vector<json>{
                {{"event", "activateMediaStreamComplete"},
                 {"errorCode", "parameterError"},
                 {"errorDetails", "activateMediaStream mediaStreamId must be a string"}}}));
}

}  // namespace
