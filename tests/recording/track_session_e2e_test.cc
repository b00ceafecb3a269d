// Track-fed recording end to end through vantle_host, with the host's
// synthetic capture tracks: pictures in I420, YV12 and BGRA scaled into a
// smaller recording (black bands, colours kept), 48 kHz sound resampled to
// 44.1 kHz and faded, "addMediaStream" and "activateMediaStream" during a
// session, the "parseMediaStreams" probe, tear-down while tracks run, and
// what real-time tracks capture during "captureDelay".
//
// A session's first frame and first sound buffer are asked for before
// "beginWrite" completes, and a track that does not keep time delivers at
// once, so each session below holds at least one of each by "endWrite".
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "recording_file.h"
#include "support/host_run.h"
#include "support/outside_tools.h"
#include "support/page_script.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using recording_test::Peak;
using recording_test::ReadRecording;
using recording_test::RecordingFile;
using vantle_test::Action;

// Describes one of the host's synthetic picture tracks as the value a session's "mediaStreamTrack"
// takes: a "$track" object fixed at 30 fps in the given pixel format. With `realtime` false the
// track does not keep time, so it delivers whenever it is asked.
json VideoTrack(const std::string& id, int width, int height, const std::string& format,
                bool realtime = false) {
  return {{"$track",
           {{"kind", "video"},
            {"id", id},
            {"width", width},
            {"height", height},
            {"fps", 30},
            {"format", format},
            {"realtime", realtime}}}};
}

// The sound counterpart of VideoTrack, always a 440 Hz tone, which
// SoundIsResampledFadedAndKeepsItsTone measures back out of the decoded file.
json AudioTrack(const std::string& id, int rate, int channels, bool realtime = false) {
  return {{"$track",
           {{"kind", "audio"},
            {"id", id},
            {"sampleRate", rate},
            {"channels", channels},
            {"frequency", 440.0},
            {"realtime", realtime}}}};
}

// Builds the script of one whole session. Each action is followed by a wait for its completion
// event, so "beginWrite" goes out only after "initComplete". The `during` lines run while the
// session is open, after "beginWriteComplete" and before "endWrite".
std::vector<json> Session(const json& begin_data, const std::vector<json>& during = {}) {
  // init must be answered before beginWrite, and beginWrite before anything in `during`, or those
  // lines would reach the host with no session to act on.
  std::vector<json> script{Action("init"), vantle_test::WaitForEvent("initComplete"),
                           Action("beginWrite", begin_data),
                           vantle_test::WaitForEvent("beginWriteComplete")};
  script.insert(script.end(), during.begin(), during.end());
  script.push_back(Action("endWrite"));
  script.push_back(vantle_test::WaitForEvent("endWriteComplete"));
  return script;
}

// The pixel at (x, y) of an RGBA picture of the given width.
const uint8_t* Pixel(const std::vector<uint8_t>& picture, int width, int x, int y) {
  // Four bytes a pixel, rows one after another, with the offset worked in size_t. For example
  // (160, 10) in a 320-wide picture is byte (10 * 320 + 160) * 4 = 13440.
  return &picture[(size_t(y) * width + x) * 4];
}

TEST(TrackSessionTest, PicturesOfEveryFormatAreScaledWithBandsAndTheirColours) {
  // Each format gets its own store and host run, so every pass reads back its own cam.avi.
  for (const char* format : {"I420", "YV12", "BGRA"}) {
    SCOPED_TRACE(format);
    vantle_test::TempDir store("track-video");
    // 640 x 360 into 320 x 240: scaled to 320 x 180 with bands of 30 rows.
    const vantle_test::HostResult run = vantle_test::RunHostJson(
        store.path(), Session({{"fileName", "cam.avi"},
                               {"video",
                                {{"width", 320},
                                 {"height", 240},
                                 {"mediaStreamTrack", VideoTrack("cam", 640, 360, format)},
                                 {"mediaStreamId", "cam"}}}}));
    ASSERT_EQ(run.exit_code, 0) << run.Dump();
    const auto begun = run.PageMatching({{"event", "beginWriteComplete"}});
    ASSERT_EQ(begun.size(), 1u);
    EXPECT_EQ(begun[0]["errorCode"], "none") << run.Dump();
    // The reply reports the configured recording size, 320 x 240, not the track's 640 x 360.
    EXPECT_EQ(begun[0]["data"], (json{{"width", 320}, {"height", 240}}));
    EXPECT_EQ(run.PageMatching({{"event", "endWriteComplete"}, {"errorCode", "none"}}).size(), 1u);
    EXPECT_TRUE(run.PageMatching({{"errorCode", "videoWriterError"}}).empty()) << run.Dump();

    const RecordingFile file = ReadRecording(store.File("cam.avi"));
    ASSERT_EQ(file.streams.size(), 1u);
    ASSERT_GE(file.streams[0].chunks.size(), 1u);
    // The first chunk must be a key frame, since it is the picture decoded and sampled below.
    EXPECT_TRUE(file.streams[0].chunks[0].keyframe);
    const std::vector<uint8_t> first = recording_test::DecodePictures(file.streams[0], 320, 240)[0];
    // A 16:9 track 320 wide is 180 rows high, which leaves (240 - 180) / 2 = 30 rows above and
    // below. The top band is rows 0 to 29 and the bottom band rows 210 to 239. A channel sum of at
    // most 72 counts as black.
    for (int y : {0, 10, 29, 211, 239}) {  // the bands
      const uint8_t* p = Pixel(first, 320, 160, y);
      EXPECT_LE(p[0] + p[1] + p[2], 3 * 24) << "row " << y;
    }
    // The track's bars, left to right: white, yellow (red and green, no
    // blue), cyan, green, magenta, red, blue, black. Yellow must not turn
    // blue-ish (swapped channels) and red must stay red.
    const uint8_t* yellow = Pixel(first, 320, 60, 60);
    EXPECT_GT(yellow[0], 180);
    EXPECT_GT(yellow[1], 180);
    EXPECT_LT(yellow[2], 80);
    const uint8_t* red = Pixel(first, 320, 220, 60);
    EXPECT_GT(red[0], 180);
    EXPECT_LT(red[1], 80);
    EXPECT_LT(red[2], 80);
  }
}

TEST(TrackSessionTest, SoundIsResampledFadedAndKeepsItsTone) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  vantle_test::TempDir store("track-sound");
  const vantle_test::HostResult run = vantle_test::RunHostJson(
      store.path(), Session({{"fileName", "mic.avi"},
                             {"audio",
                              {{"bitDepth", 16},
                               {"channelCount", 2},
                               {"inputSampleRate", 48000},
                               {"outputSampleRate", 44100},
                               {"mediaStreamTrack", AudioTrack("mic", 48000, 2)},
                               {"mediaStreamId", "mic"}}}}));
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  const auto begun = run.PageMatching({{"event", "beginWriteComplete"}});
  ASSERT_EQ(begun.size(), 1u);
  EXPECT_EQ(begun[0]["errorCode"], "none") << run.Dump();
  // A session with only an audio section answers "beginWriteComplete" with an empty data object.
  EXPECT_EQ(begun[0]["data"], json::object());  // no picture
  EXPECT_EQ(run.PageMatching({{"event", "endWriteComplete"}, {"errorCode", "none"}}).size(), 1u);

  const std::vector<int16_t> samples = recording_test::DecodedSound(store.File("mic.avi"));
  // Each buffer is 250 ms (12000 frames at 48 kHz), 11025 frames at 44.1 kHz;
  // the file holds whole ones, the last block padded.
  ASSERT_GE(samples.size(), 11000u);
  // Rounds the decoded length down to whole 11025-frame buffers. For example, 25000 samples give 2
  // * 11025 = 22050, so the end window does not land in the padding of the last block.
  const size_t sound = (samples.size() / 11025) * 11025;
  // Faded in over the first 256 input frames and out over the last ones;
  // full (8192 of 32767) in between.
  EXPECT_LT(Peak(samples, 0, 16), 1200);
  EXPECT_GT(Peak(samples, 1000, 2000), 7000);
  EXPECT_LT(Peak(samples, sound - 16, sound), 1200);
  // The frequency is measured 1000 samples inside each end, so the faded edges do not skew it. It
  // must be within 8 Hz of the track's 440 Hz.
  EXPECT_NEAR(recording_test::ToneFrequency(samples, 1000, sound - 1000, 44100), 440.0, 8.0);
}

// Replies are matched to requests by order. Before the session: one add and one activate. During
// it: three adds (a non-track value, a missing id, then a good one) and activations of "b", of an
// unknown id and of an empty object. After "endWrite": one more activate.
TEST(TrackSessionTest, TracksAreAddedAndActivatedOnlyDuringATrackFedSession) {
  vantle_test::TempDir store("track-switch");
  const json session = {{"fileName", "switch.avi"},
                        {"video",
                         {{"width", 160},
                          {"height", 120},
                          {"mediaStreamTrack", VideoTrack("a", 160, 120, "I420")},
                          {"mediaStreamId", "a"}}}};
  std::vector<json> script{
      Action("addMediaStream",
             {{"mediaStreamTrack", VideoTrack("b", 160, 120, "YV12")}, {"mediaStreamId", "b"}}),
      vantle_test::WaitForEvent("addMediaStreamComplete"),
      Action("activateMediaStream", {{"mediaStreamId", "b"}}),
      vantle_test::WaitForEvent("activateMediaStreamComplete"),
  };
  // The empty "activateMediaStream" gets no "activateMediaStreamComplete", only a "parameterError"
  // reply, so the script waits on that error code instead. This is why four activations are
  // counted, not five.
  const std::vector<json> during{
      Action("addMediaStream", {{"mediaStreamTrack", 5}, {"mediaStreamId", "x"}}),
      vantle_test::WaitForEvent("addMediaStreamComplete"),
      Action("addMediaStream", {{"mediaStreamTrack", VideoTrack("b", 160, 120, "YV12")}}),
      vantle_test::WaitForEvent("addMediaStreamComplete"),
      Action("addMediaStream",
             {{"mediaStreamTrack", VideoTrack("b", 160, 120, "YV12")}, {"mediaStreamId", "b"}}),
      vantle_test::WaitForEvent("addMediaStreamComplete"),
      Action("activateMediaStream", {{"mediaStreamId", "b"}}),
      vantle_test::WaitForEvent("activateMediaStreamComplete"),
      Action("activateMediaStream", {{"mediaStreamId", "nowhere"}}),
      vantle_test::WaitForEvent("activateMediaStreamComplete"),
      Action("activateMediaStream", json::object()),
      {{"$host", "waitFor"}, {"match", {{"errorCode", "parameterError"}}}},
  };
  // The session follows the two lines sent before any session exists, and the activation of "a"
  // comes after "endWriteComplete".
  for (const json& line : Session(session, during)) script.push_back(line);
  script.push_back(Action("activateMediaStream", {{"mediaStreamId", "a"}}));
  script.push_back(vantle_test::WaitForEvent("activateMediaStreamComplete"));

  const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  const auto adds = run.PageMatching({{"event", "addMediaStreamComplete"}});
  const auto activations = run.PageMatching({{"event", "activateMediaStreamComplete"}});
  ASSERT_EQ(adds.size(), 4u) << run.Dump();
  ASSERT_EQ(activations.size(), 4u) << run.Dump();
  const json no_manager = {{"errorCode", "internalError"},
                           {"errorDetails", "No media stream manager."}};
  EXPECT_TRUE(vantle_test::JsonContains(adds[0], no_manager));
  EXPECT_TRUE(vantle_test::JsonContains(activations[0], no_manager));
  EXPECT_TRUE(vantle_test::JsonContains(
      adds[1], {{"errorCode", "parameterError"},
                {"errorDetails", "Passed value is not a media stream track"}}));
  EXPECT_TRUE(vantle_test::JsonContains(
      adds[2], {{"errorCode", "parameterError"},
                {"errorDetails", "Command data missing 'mediaStreamId' property"}}));
  EXPECT_TRUE(vantle_test::JsonContains(adds[3], {{"errorCode", "none"}, {"errorDetails", ""}}));
  EXPECT_TRUE(vantle_test::JsonContains(activations[1], {{"errorCode", "none"}}));
  EXPECT_TRUE(vantle_test::JsonContains(
      activations[2],
      {{"errorCode", "parameterError"},
       {"errorDetails", "Couldn't activate stream with specified id. Stream not found."}}));
  EXPECT_TRUE(vantle_test::JsonContains(activations[3], no_manager));  // the session has ended
  // Apart from "beginWriteComplete", no reply to these requests carries a "data" member.
  for (const json& reply : run.Page())
    EXPECT_FALSE(reply.contains("event") && reply.contains("data") &&
                 reply["event"] != "beginWriteComplete");
  EXPECT_EQ(
      run.PageMatching({{"errorCode", "parameterError"},
                        {"errorDetails", "activateStream action requires a 'stream' property"}})
          .size(),
      1u);
  EXPECT_EQ(run.PageMatching({{"event", "endWriteComplete"}, {"errorCode", "none"}}).size(), 1u);
}

// The first session gives a placeholder 1 x 1 size and "parseMediaStreams" false. The reply and
// the file still take the track's 96 x 64. The sound stream takes its channel count (1) from the
// track and its rate from "outputSampleRate", with no "channelCount" given.
TEST(TrackSessionTest, TheProbeFillsInTheTracksSizeAndFormat) {
  vantle_test::TempDir store("track-probe");
  const json probed = {{"fileName", "probed.avi"},
                       {"parseMediaStreams", false},
                       {"video",
                        {{"width", 1},
                         {"height", 1},
                         {"mediaStreamTrack", VideoTrack("v", 96, 64, "I420")},
                         {"mediaStreamId", "v"}}},
                       {"audio",
                        {{"outputSampleRate", 22050},
                         {"mediaStreamTrack", AudioTrack("s", 48000, 1)},
                         {"mediaStreamId", "s"}}}};
  std::vector<json> script = Session(probed);
  // Sent after "endWriteComplete", so the refusal expected for it comes from probing without a
  // video track, not from an open session.
  script.push_back(Action("beginWrite", {{"fileName", "x.avi"},
                                         {"parseMediaStreams", true},
                                         {"audio", {{"outputSampleRate", 22050}}}}));
  script.push_back(vantle_test::WaitForEvent("beginWriteComplete"));
  const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  const auto begun = run.PageMatching({{"event", "beginWriteComplete"}});
  ASSERT_EQ(begun.size(), 2u);
  EXPECT_EQ(begun[0]["errorCode"], "none") << run.Dump();
  EXPECT_EQ(begun[0]["data"], (json{{"width", 96}, {"height", 64}}));
  EXPECT_EQ(begun[1]["errorCode"], "ppapiError");
  EXPECT_EQ(begun[1]["errorDetails"], "parseMediaStreams needs video.mediaStreamTrack");
  // The refused "beginWrite" reply carries no data member.
  EXPECT_FALSE(begun[1].contains("data"));

  const RecordingFile file = ReadRecording(store.File("probed.avi"));
  ASSERT_EQ(file.streams.size(), 2u);
  EXPECT_EQ(file.streams[0].info._BitmapInfo.biWidth, 96);
  EXPECT_EQ(file.streams[1].info._WaveFormat._Format.nChannels, 1);
  EXPECT_EQ(file.streams[1].info._WaveFormat._Format.nSamplesPerSec, 22050u);
}

// The host instance is destroyed right after "beginWriteComplete", with no "endWrite", while
// real-time tracks keep delivering.
TEST(TrackSessionTest, DestroyingTheInstanceWhileTracksRunKeepsTheRecording) {
  vantle_test::TempDir store("track-destroy");
  const vantle_test::HostResult run = vantle_test::RunHostJson(
      store.path(),
      {Action("init"), vantle_test::WaitForEvent("initComplete"),
       Action("beginWrite", {{"fileName", "live.avi"},
                             {"video",
                              {{"width", 160},
                               {"height", 120},
                               {"mediaStreamTrack", VideoTrack("v", 320, 240, "I420", true)},
                               {"mediaStreamId", "v"}}},
                             {"audio",
                              {{"bitDepth", 16},
                               {"channelCount", 2},
                               {"inputSampleRate", 48000},
                               {"outputSampleRate", 44100},
                               {"mediaStreamTrack", AudioTrack("s", 48000, 2, true)},
                               {"mediaStreamId", "s"}}}}),
       vantle_test::WaitForEvent("beginWriteComplete"), json{{"$host", "destroy"}}});
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  EXPECT_EQ(run.PageMatching({{"event", "beginWriteComplete"}, {"errorCode", "none"}}).size(), 1u)
      << run.Dump();
  const RecordingFile file = ReadRecording(store.File("live.avi"));
  // The file must still open and list both streams.
  ASSERT_TRUE(file.opened);
  ASSERT_EQ(file.streams.size(), 2u);  // finalised: the index is there
}

// The tracks capture from when the session configures them, so the wait
// is recorded: what they kept of it (30 pictures, 20 sound buffers of
// 250 ms) comes first, then the 2 s recorded after it. Real time, so the
// lengths have tolerances: a loaded machine may answer "endWrite" late.
TEST(TrackSessionTest, RealTimeTracksRecordTheCaptureDelayToo) {
  // With no delay the 2 s sleep alone is expected, and with 1000 ms about 3 s. The upper bounds
  // are loose because "endWrite" may be answered late.
  const struct {
    int delay_ms;
    double min_seconds, max_seconds;
  } cases[] = {{0, 1.7, 2.9}, {1000, 2.7, 4.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay_ms);
    vantle_test::TempDir store("track-delay");
    const json session = {{"fileName", "delay.avi"},
                          {"captureDelay", c.delay_ms},
                          {"video",
                           {{"width", 160},
                            {"height", 120},
                            {"mediaStreamTrack", VideoTrack("cam", 160, 120, "I420", true)},
                            {"mediaStreamId", "cam"}}},
                          {"audio",
                           {{"bitDepth", 16},
                            {"channelCount", 2},
                            {"inputSampleRate", 48000},
                            {"outputSampleRate", 44100},
                            {"mediaStreamTrack", AudioTrack("mic", 48000, 2, true)},
                            {"mediaStreamId", "mic"}}}};
    const vantle_test::HostResult run = vantle_test::RunHostJson(
        store.path(), Session(session, {{{"$host", "sleep"}, {"ms", 2000}}}));
    ASSERT_EQ(run.exit_code, 0) << run.Dump();
    ASSERT_EQ(run.PageMatching({{"event", "endWriteComplete"}, {"errorCode", "none"}}).size(), 1u)
        << run.Dump();

    const RecordingFile file = ReadRecording(store.File("delay.avi"));
    ASSERT_EQ(file.streams.size(), 2u);
    // At 30 slots a second the length is the slot count over 30. For example, 90 slots are 3.0 s,
    // inside 2.7 to 4.5 for the 1000 ms case.
    const auto& slots = file.streams[0].chunks;  // one a slot, 30 a second
    EXPECT_GE(slots.size() / 30.0, c.min_seconds);
    EXPECT_LE(slots.size() / 30.0, c.max_seconds);
    // Sound length in seconds at the 44.1 kHz output rate. Its lower bound is a quarter second
    // under the pictures' bound, the length of one buffer.
    const double sound = recording_test::SoundFrames(file.streams[1]) / 44100.0;
    EXPECT_GE(sound, c.min_seconds - 0.25) << "the last 250 ms buffer may be cut off";
    EXPECT_LE(sound, c.max_seconds);
    if (c.delay_ms > 0) {
      // Every picture of the wait's first second found a buffer.
      ASSERT_GE(slots.size(), 30u);
      // A chunk of one byte or less holds no picture. So each of the first 30 slots, the delay's
      // first second at 30 fps, must carry a coded picture.
      for (size_t n = 0; n < 30; ++n) EXPECT_GT(slots[n].bytes.size(), 1u) << "slot " << n;
    }
  }
}

}  // namespace
