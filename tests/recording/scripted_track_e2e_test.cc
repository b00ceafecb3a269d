// Track-fed recording end to end with tracks that deliver only what the
// script pushes, at the time stamps it gives: silence for a gap in the sound,
// every frame and buffer back at its track when the session ends (also after
// a track ended mid-session), refused and failing tracks, and a second track
// placed on the recording's time line by the browser clock.
//
// Barrier() marks a pushed frame or buffer as taken by the recorder.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "recording_file.h"
#include "session_run.h"
#include "support/host_run.h"
#include "support/outside_tools.h"
#include "support/page_script.h"
#include "support/temp_dir.h"
#include "track_script.h"

namespace {

using nlohmann::json;
using recording_test::Append;
using recording_test::Barrier;
using recording_test::DecodedSound;
using recording_test::Files;
using recording_test::Peak;
using recording_test::PushBuffer;
using recording_test::PushFrame;
using recording_test::ReadRecording;
using recording_test::RecordingFile;
using recording_test::RunToCompletedRecording;
using recording_test::Scripted;
using recording_test::Tracks;
using vantle_test::Action;
using vantle_test::WaitFor;
using vantle_test::WaitForEvent;

json VideoSection(const std::string& id, int width, int height) {
  return {{"width", width},
          {"height", height},
          {"mediaStreamTrack", Scripted("video", id, width, height)},
          {"mediaStreamId", id}};
}

json AudioSection(const std::string& id) {
  return {{"bitDepth", 16},
          {"channelCount", 2},
          {"inputSampleRate", 48000},
          {"outputSampleRate", 44100},
          {"mediaStreamTrack", Scripted("audio", id)},
          {"mediaStreamId", id}};
}

TEST(ScriptedTrackTest, AGapInTheSoundBecomesSilenceAndEveryBufferGoesBack) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  vantle_test::TempDir store("scripted-gap");
  // 250 ms of tone, half a second of nothing, 250 ms of tone: 48000 frames
  // at 48 kHz, one second at 44.1 kHz.
  std::vector<json> script{
      Action("init"), WaitForEvent("initComplete"),
      Action("beginWrite", {{"fileName", "gap.avi"}, {"audio", AudioSection("mic")}}),
      WaitForEvent("beginWriteComplete"), PushBuffer("mic", 0.0, 12000)};
  Append(&script, Barrier());
  script.push_back(PushBuffer("mic", 0.75, 12000));
  Append(&script, Barrier());
  vantle_test::HostResult run;
  ASSERT_NO_FATAL_FAILURE(
      RunToCompletedRecording(store.path(), script, &run, {{{"$host", "tracks"}}}));

  const json tracks = Tracks(run);
  ASSERT_EQ(tracks.size(), 1u) << run.Dump();
  EXPECT_EQ(tracks[0]["buffers"], 20);
  EXPECT_EQ(tracks[0]["durationMs"], 250);
  EXPECT_EQ(tracks[0]["delivered"], 2);
  EXPECT_EQ(tracks[0]["out"], 0);
  EXPECT_EQ(tracks[0]["released"], 0);

  const std::vector<int16_t> samples = DecodedSound(store.File("gap.avi"));
  ASSERT_GE(samples.size(), 44100u);
  EXPECT_LE(samples.size(), 44100u + 2048u);  // the last block's padding
  // Tone, faded in; then silence where the gap was; then tone, faded out.
  EXPECT_LT(Peak(samples, 0, 8), Peak(samples, 1000, 2000) / 8);
  EXPECT_GT(Peak(samples, 1000, 10000), 1000);
  EXPECT_LT(Peak(samples, 11025 + 200, 33075 - 200), 40);
  EXPECT_GT(Peak(samples, 33075 + 1000, 43000), 1000);
  EXPECT_LT(Peak(samples, 44100 - 8, 44100), Peak(samples, 40000, 41000) / 8);
}

TEST(ScriptedTrackTest, EveryFrameAndBufferGoesBackAlsoWhenATrackEnds) {
  vantle_test::TempDir store("scripted-return");
  std::vector<json> script{Action("init"), WaitForEvent("initComplete"),
                           Action("beginWrite", {{"fileName", "back.avi"},
                                                 {"video", VideoSection("cam", 64, 48)},
                                                 {"audio", AudioSection("mic")}}),
                           WaitForEvent("beginWriteComplete")};
  // Frames of other sizes are scaled; more frames than the track has
  // buffers, so a frame kept anywhere would stall it. Frame n is stamped
  // n / 30 s, so it is numbered n.
  for (int n = 0; n < 40; ++n) {
    script.push_back(PushFrame("cam", n / 30.0, n % 2 ? 128 : 64, n % 2 ? 72 : 48, n));
    script.push_back(PushBuffer("mic", n * 0.01, 480));
    Append(&script, Barrier());
  }
  script.push_back({{"$host", "endTrack"}, {"id", "cam"}, {"kind", "video"}});
  script.push_back(WaitFor({{"errorCode", "ppapiError"}}));
  script.push_back(PushBuffer("mic", 0.4, 480));
  Append(&script, Barrier());
  script.push_back(Action("endWrite"));
  script.push_back(WaitForEvent("endWriteComplete"));
  script.push_back({{"$host", "tracks"}});
  const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  EXPECT_EQ(run.PageMatching({{"errorCode", "ppapiError"},
                              {"errorDetails",
                               "The video track stopped delivering frames; the recording goes on "
                               "without new pictures"}})
                .size(),
            1u)
      << run.Dump();
  ASSERT_EQ(run.PageMatching({{"event", "endWriteComplete"}, {"errorCode", "none"}}).size(), 1u);

  const json tracks = Tracks(run);
  ASSERT_EQ(tracks.size(), 2u) << run.Dump();
  // A track drops what finds all its buffers taken, as a device does, so a
  // busy machine may lose a few frames; none may stay out.
  for (const json& track : tracks) {
    SCOPED_TRACE(track.dump());
    EXPECT_EQ(track["out"], 0);
    EXPECT_EQ(track["released"], 0);
    EXPECT_EQ(track["delivered"].get<int>() + track["dropped"].get<int>(),
              track["kind"] == "video" ? 40 : 41);
  }
  EXPECT_EQ(tracks[0]["buffers"], 30);

  // Every frame delivered is in the file, at its own number.
  const RecordingFile file = ReadRecording(store.File("back.avi"));
  ASSERT_EQ(file.streams.size(), 2u);
  int coded = 0;
  for (const recording_test::Chunk& chunk : file.streams[0].chunks) coded += chunk.bytes.size() > 1;
  EXPECT_EQ(coded, tracks[0]["delivered"].get<int>());
  EXPECT_LE(file.streams[0].chunks.size(), 40u);
}

TEST(ScriptedTrackTest, EveryFrameOfAThirtyFpsTrackKeepsItsOwnSlot) {
  vantle_test::TempDir store("scripted-slots");
  // A camera's stamps: seconds from some start of its own, n / 30 apart.
  // Fewer frames than the track has buffers, so none can be dropped.
  constexpr int kFrames = 29;
  std::vector<json> script{
      Action("init"), WaitForEvent("initComplete"),
      Action("beginWrite", {{"fileName", "cam.avi"}, {"video", VideoSection("cam", 64, 48)}}),
      WaitForEvent("beginWriteComplete")};
  for (int n = 0; n < kFrames; ++n) {
    script.push_back(PushFrame("cam", 7.3 + n / 30.0, 64, 48, n));
    Append(&script, Barrier());
  }
  vantle_test::HostResult run;
  ASSERT_NO_FATAL_FAILURE(
      RunToCompletedRecording(store.path(), script, &run, {{{"$host", "tracks"}}}));
  const json tracks = Tracks(run);
  ASSERT_EQ(tracks.size(), 1u) << run.Dump();
  EXPECT_EQ(tracks[0]["delivered"], kFrames);
  EXPECT_EQ(tracks[0]["dropped"], 0);

  const RecordingFile file = ReadRecording(store.File("cam.avi"));
  ASSERT_EQ(file.streams.size(), 1u);
  const auto& chunks = file.streams[0].chunks;
  ASSERT_EQ(chunks.size(), size_t(kFrames));
  for (int n = 0; n < kFrames; ++n) EXPECT_GT(chunks[n].bytes.size(), 1u) << "slot " << n;
}

TEST(ScriptedTrackTest, RefusedAndFailingTracksAreReported) {
  vantle_test::TempDir store("scripted-fail");
  const json session = {{"fileName", "f.avi"}, {"video", VideoSection("cam", 64, 48)}};
  // The page hands both tracks over once before anything else (no session
  // takes them yet), so that the host knows them.
  std::vector<json> script{
      Action("init"),
      WaitForEvent("initComplete"),
      Action("addMediaStream",
             {{"mediaStreamTrack", Scripted("video", "cam")}, {"mediaStreamId", "cam"}}),
      Action("addMediaStream",
             {{"mediaStreamTrack", Scripted("video", "two")}, {"mediaStreamId", "two"}}),
      WaitFor({{"event", "addMediaStreamComplete"}}, 2),
      {{"$host", "failConfigure"}, {"id", "cam"}, {"when", "now"}},
      Action("beginWrite", session),
      WaitForEvent("beginWriteComplete"),
      {{"$host", "failRequest"}, {"id", "cam"}, {"when", "now"}},
      Action("beginWrite", session),
      WaitForEvent("beginWriteComplete"),
      Action("beginWrite", session),
      WaitForEvent("beginWriteComplete"),
      {{"$host", "failConfigure"}, {"id", "two"}, {"when", "callback"}},
      Action("addMediaStream",
             {{"mediaStreamTrack", Scripted("video", "two")}, {"mediaStreamId", "two"}}),
      WaitForEvent("addMediaStreamComplete"),
      Action("activateMediaStream", {{"mediaStreamId", "two"}}),
      WaitForEvent("activateMediaStreamComplete"),
      {{"$host", "failRequest"}, {"id", "cam"}, {"when", "callback"}},
      PushFrame("cam", 0.0, 64, 48),
      WaitFor({{"errorCode", "ppapiError"}}),
      Action("endWrite"),
      WaitForEvent("endWriteComplete"),
      {{"$host", "endTrack"}, {"id", "cam"}, {"kind", "video"}},
      Action("beginWrite", {{"fileName", "p.avi"},
                            {"parseMediaStreams", true},
                            {"video", VideoSection("cam", 64, 48)}}),
      WaitForEvent("beginWriteComplete"),
      {{"$host", "tracks"}}};
  const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  const auto begun = run.PageMatching({{"event", "beginWriteComplete"}});
  ASSERT_EQ(begun.size(), 4u) << run.Dump();
  EXPECT_TRUE(vantle_test::JsonContains(
      begun[0], {{"errorCode", "ppapiError"}, {"errorDetails", "Failed to configure stream"}}));
  EXPECT_TRUE(vantle_test::JsonContains(
      begun[1], {{"errorCode", "ppapiError"},
                 {"errorDetails", "Failed to get first video frame from media stream."}}));
  EXPECT_TRUE(vantle_test::JsonContains(begun[2], {{"errorCode", "none"}}));
  EXPECT_TRUE(vantle_test::JsonContains(
      begun[3],
      {{"errorCode", "ppapiError"},
       {"errorDetails", "parseMediaStreams could not get a frame from the video track"}}));
  EXPECT_FALSE(begun[3].contains("data"));
  EXPECT_EQ(Files(store.path()), std::vector<std::string>{"f.avi"});

  // A track whose configuration failed later is not entered.
  EXPECT_TRUE(vantle_test::JsonContains(run.PageMatching({{"event", "addMediaStreamComplete"}})[2],
                                        {{"errorCode", "ppapiError"}, {"errorDetails", ""}}));
  EXPECT_TRUE(vantle_test::JsonContains(
      run.PageMatching({{"event", "activateMediaStreamComplete"}})[0],
      {{"errorCode", "parameterError"},
       {"errorDetails", "Couldn't activate stream with specified id. Stream not found."}}));
  bool logged = false;
  for (const json& line : run.Console()) {
    logged |= line["text"] == "Failed to initialize video stream: Failed to configure stream";
  }
  EXPECT_TRUE(logged) << run.Dump();
  for (const json& track : Tracks(run)) EXPECT_EQ(track["out"], 0) << track.dump();
}

TEST(ScriptedTrackTest, AProbedSoundRateBelowTheRangeIsRefused) {
  vantle_test::TempDir store("scripted-probe-rate");
  // The rate the probe finds at the track goes through the page's check.
  const std::vector<json> script{
      Action("init"),
      WaitForEvent("initComplete"),
      Action("beginWrite", {{"fileName", "slow.avi"},
                            {"parseMediaStreams", true},
                            {"video", VideoSection("cam", 64, 48)},
                            {"audio", AudioSection("mic")}}),
      PushFrame("cam", 0.0, 64, 48),
      {{"$host", "pushBuffer"}, {"id", "mic"}, {"sampleRate", 2000}, {"frames", 128}},
      WaitForEvent("beginWriteComplete")};
  const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  EXPECT_EQ(run.PageMatching({{"event", "beginWriteComplete"}}),
            (std::vector<json>{
                {{"event", "beginWriteComplete"},
                 {"errorCode", "parameterError"},
                 {"errorDetails",
                  "Audio input sample rate 2000 is below 3000 (the range is 3000 to 768000)"}}}))
      << run.Dump();
  EXPECT_TRUE(Files(store.path()).empty());
}

TEST(ScriptedTrackTest, OneTrackRecordsSessionAfterSession) {
  vantle_test::TempDir store("scripted-again");
  // Each session leaves a request waiting at the track when it ends; the
  // next session (or probe) over the same track starts all the same and gets
  // the next frame and buffer. The sessions' sound: a buffer shorter than the
  // fades, and one longer than the accumulator.
  const int sound_frames[] = {4800, 100, 20000};
  std::vector<json> script{Action("init"), WaitForEvent("initComplete")};
  for (int session = 0; session < 3; ++session) {
    script.push_back(Action("beginWrite", {{"fileName", "take" + std::to_string(session) + ".avi"},
                                           {"video", VideoSection("cam", 64, 48)},
                                           {"audio", AudioSection("mic")}}));
    script.push_back(WaitForEvent("beginWriteComplete"));
    script.push_back(PushFrame("cam", session, 64, 48, session));
    script.push_back(PushBuffer("mic", session, sound_frames[session]));
    Append(&script, Barrier());
    script.push_back(Action("endWrite"));
    script.push_back(WaitForEvent("endWriteComplete"));
  }
  // The probe as well: the first frame and buffer pushed reach the request
  // the last session left waiting, the second ones the probe.
  script.push_back(Action("beginWrite", {{"fileName", "probed.avi"},
                                         {"parseMediaStreams", true},
                                         {"video", VideoSection("cam", 1, 1)},
                                         {"audio", AudioSection("mic")}}));
  for (int n = 3; n < 5; ++n) {
    script.push_back(PushFrame("cam", n, 80, 60, n));
    script.push_back(PushBuffer("mic", n, 4800));
  }
  script.push_back(WaitForEvent("beginWriteComplete"));
  script.push_back(Action("endWrite"));
  script.push_back(WaitForEvent("endWriteComplete"));
  script.push_back({{"$host", "tracks"}});
  const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  const std::vector<json> begun =
      run.PageMatching({{"event", "beginWriteComplete"}, {"errorCode", "none"}});
  ASSERT_EQ(begun.size(), 4u) << run.Dump();
  EXPECT_EQ(begun[3]["data"], (json{{"width", 80}, {"height", 60}}));  // the probe's
  EXPECT_EQ(run.PageMatching({{"event", "endWriteComplete"}, {"errorCode", "none"}}).size(), 4u);
  for (int session = 0; session < 3; ++session) {
    SCOPED_TRACE(session);
    const RecordingFile file = ReadRecording(store.File("take" + std::to_string(session) + ".avi"));
    ASSERT_EQ(file.streams.size(), 2u);
    ASSERT_EQ(file.streams[0].chunks.size(), 1u);
    EXPECT_TRUE(file.streams[0].chunks[0].keyframe);
    // All the sound, at 44.1 kHz, up to the last block's padding.
    const double expected = sound_frames[session] * 44100.0 / 48000.0;
    const size_t frames = recording_test::SoundFrames(file.streams[1]);
    EXPECT_GE(frames, expected - 2.0);
    EXPECT_LT(frames, expected + recording_test::FramesPerBlock(file.streams[1]));
  }
  for (const json& track : Tracks(run)) {
    SCOPED_TRACE(track.dump());
    EXPECT_EQ(track["delivered"], 5);
    EXPECT_EQ(track["out"], 0);
    EXPECT_EQ(track["released"], 0);
  }
}

TEST(ScriptedTrackTest, ASecondTrackStartsWhereTheBrowserClockPlacesIt) {
  vantle_test::TempDir store("scripted-clock");
  std::vector<json> script{
      Action("init"), WaitForEvent("initComplete"),
      Action("beginWrite", {{"fileName", "two.avi"}, {"video", VideoSection("a", 64, 48)}}),
      WaitForEvent("beginWriteComplete"), PushFrame("a", 5.0, 64, 48)};
  Append(&script, Barrier());
  script.push_back(Action("addMediaStream",
                          {{"mediaStreamTrack", Scripted("video", "b")}, {"mediaStreamId", "b"}}));
  script.push_back(WaitForEvent("addMediaStreamComplete"));
  script.push_back(Action("activateMediaStream", {{"mediaStreamId", "b"}}));
  script.push_back(WaitForEvent("activateMediaStreamComplete"));
  // The request already waiting at "a" takes one more of its frames, 125 ms
  // on (slot 4, the nearest); then "b" delivers its first frame 10.5 s after
  // the session began.
  script.push_back(PushFrame("a", 5.125, 64, 48, 1));
  Append(&script, Barrier());
  script.push_back({{"$host", "clock"}, {"advanceMs", 10500}});
  script.push_back(PushFrame("b", 100.0, 64, 48, 2));
  Append(&script, Barrier());
  script.push_back(Action("endWrite"));
  script.push_back(WaitForEvent("endWriteComplete"));
  const vantle_test::HostResult run =
      vantle_test::RunHostJson(store.path(), script, {"--clock", "manual"});
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  ASSERT_EQ(run.PageMatching({{"event", "endWriteComplete"}, {"errorCode", "none"}}).size(), 1u)
      << run.Dump();
  const RecordingFile file = ReadRecording(store.File("two.avi"));
  ASSERT_EQ(file.streams.size(), 1u);
  const auto& chunks = file.streams[0].chunks;
  // 0 ms, 125 ms (slot 4) and 10500 ms (slot 315) at 30 fps.
  ASSERT_EQ(chunks.size(), 316u);
  for (size_t n = 0; n < chunks.size(); ++n) {
    const bool coded = n == 0 || n == 4 || n == 315;
    EXPECT_EQ(chunks[n].bytes.size() > 1, coded) << "chunk " << n;
  }
}

}  // namespace

namespace {

TEST(ScriptedTrackTest, TheProbeTakesWhatTheRequestAnEndedSessionLeftDelivers) {
  vantle_test::TempDir store("scripted-probe-hook");
  // The session leaves a request waiting at each track. The probe that
  // follows finds the tracks busy and takes the one frame and the one
  // buffer pushed next (sizes and rates other than the session's), so
  // "beginWrite" completes without any further capture; then the probed
  // session records the frame and buffer pushed after it.
  std::vector<json> script{Action("init"), WaitForEvent("initComplete"),
                           Action("beginWrite", {{"fileName", "first.avi"},
                                                 {"video", VideoSection("cam", 64, 48)},
                                                 {"audio", AudioSection("mic")}})};
  script.push_back(WaitForEvent("beginWriteComplete"));
  script.push_back(PushFrame("cam", 0.0, 64, 48));
  script.push_back(PushBuffer("mic", 0.0, 4800));
  Append(&script, Barrier());
  script.push_back(Action("endWrite"));
  script.push_back(WaitForEvent("endWriteComplete"));
  script.push_back(Action("beginWrite", {{"fileName", "probed.avi"},
                                         {"parseMediaStreams", true},
                                         {"video", VideoSection("cam", 1, 1)},
                                         {"audio", AudioSection("mic")}}));
  script.push_back(PushFrame("cam", 1.0, 80, 60, 1));
  script.push_back(PushBuffer("mic", 1.0, 4800));
  script.push_back(WaitForEvent("beginWriteComplete"));
  script.push_back(PushFrame("cam", 2.0, 80, 60, 2));
  script.push_back(PushBuffer("mic", 2.0, 4800));
  Append(&script, Barrier());
  script.push_back(Action("endWrite"));
  script.push_back(WaitForEvent("endWriteComplete"));
  script.push_back({{"$host", "tracks"}});
  const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  const std::vector<json> begun =
      run.PageMatching({{"event", "beginWriteComplete"}, {"errorCode", "none"}});
  ASSERT_EQ(begun.size(), 2u) << run.Dump();
  EXPECT_EQ(begun[1]["data"], (json{{"width", 80}, {"height", 60}}));
  EXPECT_EQ(run.PageMatching({{"event", "endWriteComplete"}, {"errorCode", "none"}}).size(), 2u);
  const RecordingFile file = ReadRecording(store.File("probed.avi"));
  ASSERT_EQ(file.streams.size(), 2u);
  EXPECT_EQ(file.streams[0].chunks.size(), 1u);  // the frame pushed after the probe
  EXPECT_GT(recording_test::SoundFrames(file.streams[1]), 0u);
  for (const json& track : Tracks(run)) {
    SCOPED_TRACE(track.dump());
    EXPECT_EQ(track["delivered"], 3);
    EXPECT_EQ(track["out"], 0);
    EXPECT_EQ(track["dropped"], 0);
  }
}

}  // namespace
