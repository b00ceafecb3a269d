// How a recording session ends, as the page sees it through vantle_host: a
// store that fills up mid-session ends it at once with one fileIoError and
// leaves a file that loads with what reached the disk; frames sent right
// after "beginWrite" belong to its session; a probing "beginWrite" during a
// recording is refused without touching it; an ended session leaves no
// thread behind.
#include <stdint.h>
#include <sys/types.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "recording_file.h"
#include "support/host_run.h"
#include "support/host_session.h"
#include "support/outside_tools.h"
#include "support/page_script.h"
#include "support/picture_compare.h"
#include "support/temp_dir.h"
#include "support/thread_count.h"

namespace {

using nlohmann::json;
using vantle_test::Action;
using vantle_test::WaitFor;
using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 320, kHeight = 240, kFps = 10;

// The picture the page sends as frame k.
Bytes Picture(int k) { return vantle_test::BusyPicture(kWidth, kHeight, k); }

json Begin(const std::string& name) {
  return Action("beginWrite", {{"fileName", name},
                               {"video", {{"width", kWidth}, {"height", kHeight}, {"FPS", kFps}}}});
}

// Appends "receiveFrame" of pictures first..last-1, stamped k * 100 ms.
void SendFrames(vantle_test::TempDir& inputs, int first, int last, std::vector<json>* script) {
  for (int k = first; k < last; ++k) {
    const Bytes picture = Picture(k);
    const std::string path =
        inputs.WriteFile("f" + std::to_string(k), picture.data(), picture.size());
    script->push_back(Action("receiveFrame", {{"width", kWidth},
                                              {"height", kHeight},
                                              {"timeStampMS", k * 1000.0 / kFps},
                                              {"buffer", {{"$abFile", path}}}}));
  }
}

// The pictures of a finished recording, decoded by our reader and decoder.
std::vector<Bytes> Recorded(const std::string& path) {
  const recording_test::RecordingFile file = recording_test::ReadRecording(path);
  if (file.streams.empty()) return {};
  return recording_test::DecodePictures(file.streams[0], kWidth, kHeight);
}

// What a failure's text says the file keeps: N pictures (0 for "no
// picture") and, with sound, S seconds of it (0 for "no sound"); -1 for
// what the text does not name.
struct Kept {
  int pictures = -1;
  double seconds = -1;
};

Kept KeptIn(const std::string& text) {
  static const std::regex kKeeps(
      R"(keeps (?:(no picture|\d+ pictures?)(?: and |$))?(no sound|[0-9]+\.[0-9]{2} s of sound)?$)");
  std::smatch match;
  Kept kept;
  if (!std::regex_search(text, match, kKeeps)) return kept;
  if (match[1].matched) kept.pictures = match[1] == "no picture" ? 0 : std::stoi(match[1]);
  if (match[2].matched) kept.seconds = match[2] == "no sound" ? 0 : std::stod(match[2]);
  return kept;
}

TEST(SessionEndTest, AFullStoreEndsTheSessionAndSaysWhatTheFileKeeps) {
  VANTLE_REQUIRE_TOOL("ffprobe");
  constexpr int kSent = 40, kSoundRate = 22050;
  // -1: the limit is a byte short of the completed file, so that only the
  // completion, at "endWrite", finds the store full.
  const struct {
    const char* name;
    bool video;
    bool sound;
    long long limit;
  } cases[] = {{"in the head", true, false, 1000},
               {"in the head, with sound", true, true, 1000},
               {"in the head, sound only", false, true, 1000},
               {"in the first block", true, false, 200000},
               {"later", true, false, 600000},
               {"later, with sound", true, true, 1000000},
               {"in the completion, with sound", true, true, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vantle_test::TempDir store("session-full"), inputs("session-full-inputs");
    json begin = Begin("full.avi");
    if (!c.video) begin["data"].erase("video");
    if (c.sound) {
      begin["data"]["audio"] = {{"bitDepth", 16},
                                {"channelCount", 1},
                                {"inputSampleRate", kSoundRate},
                                {"outputSampleRate", kSoundRate}};
    }
    std::vector<json> session = {Action("init"), WaitFor({{"event", "initComplete"}}), begin,
                                 WaitFor({{"event", "beginWriteComplete"}})};
    std::vector<json> sent;
    SendFrames(inputs, 0, kSent, &sent);
    for (int k = 0; k < kSent; ++k) {
      if (c.video) session.push_back(sent[k]);
      if (!c.sound || k >= 10) continue;
      // A tenth of a second of tone with each of the first ten pictures.
      std::vector<float> tone(kSoundRate / 10);
      for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2 * M_PI * 440 * double(k * tone.size() + i) / kSoundRate));
      const std::string path =
          inputs.WriteFile("s" + std::to_string(k), tone.data(), tone.size() * 4);
      session.push_back(Action("receiveAudioBuffer", {{"channelData", {{{"$abFile", path}}}}}));
    }
    long long limit = c.limit;
    if (limit < 0) {
      // The same session without a limit gives the completed file's size.
      std::vector<json> whole = session;
      whole.push_back(Action("endWrite"));
      whole.push_back(WaitFor({{"event", "endWriteComplete"}, {"errorCode", "none"}}));
      const vantle_test::HostResult first = vantle_test::RunHostJson(store.path(), whole);
      ASSERT_EQ(first.exit_code, 0) << first.Dump();
      limit = static_cast<long long>(std::filesystem::file_size(store.File("full.avi"))) - 1;
    }
    std::vector<json> script(session.begin(), session.begin() + 4);
    script.push_back({{"$host", "switch"}, {"storeFullAfter", limit}});
    script.insert(script.end(), session.begin() + 4, session.end());
    // A failure while the recording runs reaches the page before "endWrite".
    if (c.limit >= 0) script.push_back(WaitFor({{"errorCode", "fileIoError"}}));
    script.push_back(Action("endWrite"));
    script.push_back(WaitFor({{"event", "endWriteComplete"}}));
    script.push_back({{"$host", "switch"}, {"storeFullAfter", -1}});
    const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script);
    ASSERT_EQ(run.exit_code, 0) << run.Dump();

    // One error message while the recording runs, saying what the file
    // keeps, as the "endWrite" answer does; none for the completion, which
    // only "endWrite" answers.
    const std::vector<json> ends = run.PageMatching({{"event", "endWriteComplete"}});
    ASSERT_EQ(ends.size(), 1u) << run.Dump();
    EXPECT_EQ(ends[0]["errorCode"], "fileIoError");
    const std::string text = ends[0]["errorDetails"].get<std::string>();
    const std::vector<json> errors = run.PageMatching({{"errorCode", "fileIoError"}});
    if (c.limit >= 0) {
      ASSERT_EQ(errors.size(), 2u) << run.Dump();
      EXPECT_FALSE(errors[0].contains("event"));
      EXPECT_EQ(errors[0]["errorDetails"], text);
      EXPECT_EQ(text.rfind("Could not write to the recording file /persistent/full.avi; the "
                           "recording ended there and keeps ",
                           0),
                0u)
          << text;
    } else {
      EXPECT_EQ(errors.size(), 1u) << run.Dump();
      EXPECT_EQ(text.rfind("Could not complete the recording file /persistent/full.avi: the store "
                           "refused the last bytes; it keeps ",
                           0),
                0u)
          << text;
    }
    EXPECT_TRUE(run.PageMatching({{"errorCode", "videoWriterError"}}).empty()) << run.Dump();
    const Kept kept = KeptIn(text);
    EXPECT_EQ(kept.pictures >= 0, c.video) << text;
    EXPECT_EQ(kept.seconds >= 0, c.sound) << text;
    if (kept.pictures <= 0 && kept.seconds <= 0) {
      // Not one whole chunk reached the store (the text names each stream
      // it has): the file holds no recording to load.
      ASSERT_TRUE(kept.pictures == 0 || kept.seconds == 0) << text;
      const vantle_test::HostResult load = vantle_test::RunHostJson(
          store.path(),
          {Action("init"), WaitFor({{"event", "initComplete"}}),
           Action("load", {{"fileName", "full.avi"}}), WaitFor({{"event", "loadComplete"}})});
      EXPECT_EQ(load.PageMatching({{"event", "loadComplete"},
                                   {"errorCode", "fileIoError"},
                                   {"errorDetails", "Failed to load file: full.avi"}})
                    .size(),
                1u)
          << load.Dump();
      continue;
    }
    ASSERT_GE(kept.pictures, 1) << text;

    // The file was completed from what reached it: our reader finds the
    // pictures the text names, a prefix of what was sent, and the sound.
    const recording_test::RecordingFile file =
        recording_test::ReadRecording(store.File("full.avi"));
    ASSERT_EQ(file.streams.size(), c.sound ? 2u : 1u);
    const std::vector<Bytes> recorded =
        recording_test::DecodePictures(file.streams[0], kWidth, kHeight);
    ASSERT_EQ(recorded.size(), size_t(kept.pictures));
    if (c.limit >= 0) {
      EXPECT_LT(recorded.size(), size_t(kSent));
    }
    for (size_t k = 0; k < recorded.size(); ++k)
      EXPECT_GE(vantle_test::RgbPsnr(recorded[k], Picture(int(k))), 40.0) << "frame " << k;
    double block_seconds = 0;
    if (c.sound) {
      block_seconds = double(recording_test::FramesPerBlock(file.streams[1])) / kSoundRate;
      EXPECT_NEAR(kept.seconds, double(recording_test::SoundFrames(file.streams[1])) / kSoundRate,
                  0.005);
    }

    // A second run loads it: as long as the pictures the text names, or
    // the sound when that is longer (its length by the stream's byte rate,
    // within a block).
    const int frames = kept.pictures;
    std::vector<json> load = {Action("init"), WaitFor({{"event", "initComplete"}}),
                              Action("load", {{"fileName", "full.avi"}}),
                              WaitFor({{"event", "loadComplete"}})};
    for (int k : {0, frames - 1}) {
      load.push_back(Action("seek", {{"time", (k + 0.5) / kFps}}));
      load.push_back(Action("grabFrame", {{"width", kWidth}, {"height", kHeight}}));
      load.push_back(WaitFor({{"event", "grabFrameComplete"}}));
    }
    const vantle_test::HostResult second = vantle_test::RunHostJson(store.path(), load);
    ASSERT_EQ(second.exit_code, 0) << second.Dump();
    const std::vector<json> loads = second.PageMatching({{"event", "loadComplete"}});
    ASSERT_EQ(loads.size(), 1u) << second.Dump();
    ASSERT_EQ(loads[0]["errorCode"], "none") << second.Dump();
    EXPECT_EQ(loads[0]["data"]["width"], kWidth);
    EXPECT_EQ(loads[0]["data"]["fps"], double(kFps));
    const double duration = loads[0]["data"]["duration"].get<double>();
    if (kept.seconds > double(frames) / kFps) {
      EXPECT_NEAR(duration, kept.seconds, block_seconds);
    } else {
      EXPECT_NEAR(duration * kFps, frames, 1e-6);
    }
    const std::vector<json> grabs = second.PageMatching({{"event", "grabFrameComplete"}});
    ASSERT_EQ(grabs.size(), 2u) << second.Dump();
    for (const json& grab : grabs) EXPECT_EQ(grab["errorCode"], "none") << second.Dump();
  }
}

// A scan of store limits: small pictures 1.5 s apart on the stopped clock
// (chunks of a few hundred bytes, with 14 no-change chunks between them),
// and a store limit every 211 bytes from the end of the first picture to
// the last. Whichever write the store refuses (a gap's no-change chunks,
// one short picture, or the last bytes at "endWrite"), the session ends
// with a text that names the pictures kept, and the file is completed and
// loads with exactly those. All sessions in one run, each in its own file.
TEST(SessionEndTest, AStoreFullAtAnyByteOfTheDataLeavesACompletedFileThatSaysWhatItKeeps) {
  constexpr int kSide = 16, kPictures = 3, kScanFps = 10;
  vantle_test::TempDir store("session-scan"), inputs("session-scan-inputs");
  auto session = [&](const std::string& name, long long limit) {
    std::vector<json> lines = {
        Action("beginWrite", {{"fileName", name},
                              {"video", {{"width", kSide}, {"height", kSide}, {"FPS", kScanFps}}}}),
        WaitFor({{"event", "beginWriteComplete"}})};
    if (limit >= 0) lines.push_back({{"$host", "switch"}, {"storeFullAfter", limit}});
    for (int k = 0; k < kPictures; ++k) {
      const Bytes picture = vantle_test::BusyPicture(kSide, kSide, k);
      lines.push_back(Action(
          "receiveFrame", {{"width", kSide},
                           {"height", kSide},
                           {"timeStampMS", k * 1500},
                           {"buffer",
                            {{"$abFile", inputs.WriteFile("p" + std::to_string(k), picture.data(),
                                                          picture.size())}}}}));
      lines.push_back({{"$host", "clock"}, {"advanceMs", 1500}});
    }
    lines.push_back(Action("endWrite"));
    lines.push_back(WaitFor({{"event", "endWriteComplete"}}));
    if (limit >= 0) lines.push_back({{"$host", "switch"}, {"storeFullAfter", -1}});
    return lines;
  };
  const std::vector<std::string> manual = {"--clock", "manual"};
  std::vector<json> script = {Action("init"), WaitFor({{"event", "initComplete"}})};
  const std::vector<json> whole = session("whole.avi", -1);
  script.insert(script.end(), whole.begin(), whole.end());
  const vantle_test::HostResult first = vantle_test::RunHostJson(store.path(), script, manual);
  ASSERT_EQ(first.exit_code, 0) << first.Dump();
  // Where the pictures' data end: every chunk starts on a multiple of 512.
  const std::string file = vantle_test::ReadWholeFile(store.File("whole.avi"));
  std::vector<long long> ends;
  for (size_t at = 0; at + 8 <= file.size(); at += 512) {
    const std::string id = file.substr(at, 4);
    uint32_t size = 0;
    std::memcpy(&size, &file[at + 4], 4);
    if ((id == "00db" || id == "00dc") && size > 1)
      ends.push_back(static_cast<long long>(at + 8 + size));
  }
  ASSERT_EQ(ends.size(), size_t(kPictures));

  std::vector<long long> limits;
  for (long long limit = ends.front(); limit < ends.back(); limit += 211) limits.push_back(limit);
  script = {Action("init"), WaitFor({{"event", "initComplete"}})};
  for (size_t i = 0; i < limits.size(); ++i) {
    const std::vector<json> lines = session("scan" + std::to_string(i) + ".avi", limits[i]);
    script.insert(script.end(), lines.begin(), lines.end());
  }
  for (size_t i = 0; i < limits.size(); ++i) {
    script.push_back(Action("load", {{"fileName", "scan" + std::to_string(i) + ".avi"}}));
    script.push_back(WaitFor({{"event", "loadComplete"}}));
  }
  const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script, manual);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  const std::vector<json> ends_told = run.PageMatching({{"event", "endWriteComplete"}});
  const std::vector<json> loads = run.PageMatching({{"event", "loadComplete"}});
  ASSERT_EQ(ends_told.size(), limits.size()) << run.Dump();
  ASSERT_EQ(loads.size(), limits.size()) << run.Dump();
  for (size_t i = 0; i < limits.size(); ++i) {
    SCOPED_TRACE("store full at " + std::to_string(limits[i]));
    EXPECT_EQ(ends_told[i]["errorCode"], "fileIoError");
    const std::string text = ends_told[i].value("errorDetails", "");
    const Kept kept = KeptIn(text);
    EXPECT_GE(kept.pictures, 1) << text;
    // Completed: the file's RIFF is sized, within the limit.
    const std::string stored =
        vantle_test::ReadWholeFile(store.File("scan" + std::to_string(i) + ".avi"));
    ASSERT_GE(stored.size(), 8u);
    EXPECT_LE(static_cast<long long>(stored.size()), limits[i]);
    uint32_t riff_size = 0;
    std::memcpy(&riff_size, &stored[4], 4);
    EXPECT_NE(riff_size, 0u) << text;
    // And loads with the pictures the text names.
    EXPECT_EQ(loads[i]["errorCode"], "none") << loads[i];
    EXPECT_NEAR(loads[i]["data"].value("duration", -1.0) * kScanFps, kept.pictures, 1e-6)
        << loads[i];
  }
}

TEST(SessionEndTest, FramesSentRightAfterBeginWriteAreRecorded) {
  vantle_test::TempDir store("session-burst"), inputs("session-burst-inputs");
  constexpr int kBurst = 10;
  // No wait between "beginWrite" and the frames.
  std::vector<json> script = {Action("init"), WaitFor({{"event", "initComplete"}}),
                              Begin("burst.avi")};
  SendFrames(inputs, 0, kBurst, &script);
  script.push_back(WaitFor({{"event", "beginWriteComplete"}}));
  script.push_back(Action("endWrite"));
  script.push_back(WaitFor({{"event", "endWriteComplete"}}));
  const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  ASSERT_EQ(run.PageMatching({{"event", "endWriteComplete"}, {"errorCode", "none"}}).size(), 1u)
      << run.Dump();
  const std::vector<Bytes> recorded = Recorded(store.File("burst.avi"));
  ASSERT_EQ(recorded.size(), size_t(kBurst));
  for (int k = 0; k < kBurst; ++k)
    EXPECT_GE(vantle_test::RgbPsnr(recorded[k], Picture(k)), 40.0) << "frame " << k;
}

TEST(SessionEndTest, ARefusedBeginWriteLeavesItsFramesIgnoredAndTheRecordingWhole) {
  vantle_test::TempDir store("session-probe"), inputs("session-probe-inputs");
  std::vector<json> script = {Action("init"), WaitFor({{"event", "initComplete"}}),
                              Begin("kept.avi"), WaitFor({{"event", "beginWriteComplete"}})};
  SendFrames(inputs, 0, 3, &script);
  // A probing "beginWrite" and a plain one during the recording: both are
  // refused at once with the same answer, and the frames after them still
  // belong to the running recording.
  json probing = Begin("other.avi");
  probing["data"]["parseMediaStreams"] = true;
  probing["data"]["video"]["mediaStreamTrack"] = 1;
  probing["data"]["video"]["mediaStreamId"] = "v";
  script.push_back(probing);
  script.push_back(WaitFor({{"event", "beginWriteComplete"}}));
  script.push_back(Begin("other.avi"));
  script.push_back(WaitFor({{"event", "beginWriteComplete"}}));
  SendFrames(inputs, 3, 6, &script);
  script.push_back(Action("endWrite"));
  script.push_back(WaitFor({{"event", "endWriteComplete"}}));
  const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  const std::vector<json> begins = run.PageMatching({{"event", "beginWriteComplete"}});
  ASSERT_EQ(begins.size(), 3u) << run.Dump();
  EXPECT_EQ(begins[0]["errorCode"], "none");
  for (size_t n : {1u, 2u}) {
    EXPECT_EQ(begins[n]["errorCode"], "videoWriterError") << run.Dump();
    EXPECT_EQ(begins[n]["errorDetails"],
              "beginWrite sent while a recording is open; send endWrite first");
  }
  EXPECT_EQ(run.PageMatching({{"event", "endWriteComplete"}, {"errorCode", "none"}}).size(), 1u)
      << run.Dump();
  const std::vector<Bytes> recorded = Recorded(store.File("kept.avi"));
  ASSERT_EQ(recorded.size(), 6u);
  for (int k = 0; k < 6; ++k)
    EXPECT_GE(vantle_test::RgbPsnr(recorded[k], Picture(k)), 40.0) << "frame " << k;
  EXPECT_FALSE(std::filesystem::exists(store.File("other.avi")));
}

TEST(SessionEndTest, ARefusedBeginWriteKeepsTheFileAndAnEarlyFollowerIsToldToSendAgain) {
  vantle_test::TempDir store("session-refused"), inputs("session-refused-inputs");
  const std::string kept = "an earlier recording, byte for byte";
  store.WriteFile("clip.avi", kept.data(), kept.size());
  // "clip.avi/" names no file: refused. A "beginWrite" sent before that
  // answer may reach the encoder before or after the refusal: after, it
  // records; before, it cannot know whether a session opened, so it is
  // refused and what followed it dropped. Either way a third one, sent once
  // the first answer is in, nothing is lost and every answer says what
  // happened.
  std::vector<json> script = {Action("init"), WaitFor({{"event", "initComplete"}}),
                              Begin("clip.avi/"), Begin("next.avi")};
  SendFrames(inputs, 0, 2, &script);
  script.push_back(WaitFor({{"event", "beginWriteComplete"}, {"errorCode", "fileIoError"}}));
  script.push_back(Begin("next.avi"));
  SendFrames(inputs, 2, 5, &script);
  script.push_back(Action("endWrite"));
  script.push_back(WaitFor({{"event", "endWriteComplete"}}));
  const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  const std::vector<json> begins = run.PageMatching({{"event", "beginWriteComplete"}});
  ASSERT_EQ(begins.size(), 3u) << run.Dump();
  EXPECT_EQ(begins[0]["errorCode"], "fileIoError");
  EXPECT_EQ(begins[0]["errorDetails"], "Could not open file for writing: /persistent/clip.avi/");
  const bool secondOpened = begins[1]["errorCode"] == "none";
  const json& refused = begins[secondOpened ? 2 : 1];
  EXPECT_EQ(refused["errorCode"], "videoWriterError") << run.Dump();
  EXPECT_EQ(refused["errorDetails"],
            secondOpened
                ? "beginWrite sent while a recording is open; send endWrite first"
                : "beginWrite sent before the previous beginWrite was answered; send it again");
  if (!secondOpened) {
    EXPECT_EQ(begins[2]["errorCode"], "none") << run.Dump();
  }
  EXPECT_EQ(run.PageMatching({{"event", "endWriteComplete"}, {"errorCode", "none"}}).size(), 1u)
      << run.Dump();

  std::ifstream clip(store.File("clip.avi"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(clip), {}), kept);
  // Pictures 2 to 4 are stamped 200 to 400 ms: when the frames before them
  // were dropped, their slots hold no-change frames.
  const recording_test::RecordingFile file = recording_test::ReadRecording(store.File("next.avi"));
  ASSERT_EQ(file.streams.size(), 1u);
  ASSERT_EQ(file.streams[0].chunks.size(), 5u);
  const std::vector<Bytes> recorded =
      recording_test::DecodePictures(file.streams[0], kWidth, kHeight);
  for (int k = 0; k < 5; ++k) {
    if (secondOpened || k >= 2) {
      EXPECT_GE(vantle_test::RgbPsnr(recorded[k], Picture(k)), 40.0) << "frame " << k;
    } else {
      EXPECT_EQ(file.streams[0].chunks[k].bytes.size(), 1u) << "frame " << k;
    }
  }
}

json ScriptedTrack(const std::string& kind) {
  json track = {{"kind", kind}, {"id", kind}, {"source", "script"}};
  if (kind == "video") track.update({{"width", kWidth}, {"height", kHeight}});
  return {{"$track", track}};
}

TEST(SessionEndTest, AnEndedSessionLeavesNoThreadBehind) {
  vantle_test::TempDir inputs("session-threads-inputs");
  const json sound = {
      {"bitDepth", 16}, {"channelCount", 1}, {"inputSampleRate", 8000}, {"outputSampleRate", 8000}};
  json tracked = Begin("tracks.avi");
  tracked["data"]["video"].update(
      {{"mediaStreamTrack", ScriptedTrack("video")}, {"mediaStreamId", "video"}});
  tracked["data"]["audio"] = sound;
  tracked["data"]["audio"].update(
      {{"mediaStreamTrack", ScriptedTrack("audio")}, {"mediaStreamId", "audio"}});
  json tracked_sound = Action("beginWrite", {{"fileName", "sound.avi"}, {"audio", sound}});
  tracked_sound["data"]["audio"].update(
      {{"mediaStreamTrack", ScriptedTrack("audio")}, {"mediaStreamId", "audio"}});
  json messages = Begin("messages.avi");
  messages["data"]["audio"] = sound;

  auto push_sound = [](double seconds, int frames) {
    return json{{"$host", "pushBuffer"}, {"id", "audio"},    {"sampleRate", 8000},
                {"channels", 1},         {"frames", frames}, {"timestamp", seconds}};
  };
  const std::vector<float> silence(800, 0.0f);
  std::vector<json> message_feed;
  SendFrames(inputs, 0, 5, &message_feed);
  message_feed.push_back(
      Action("receiveAudioBuffer",
             {{"channelData",
               {{{"$abFile", inputs.WriteFile("s", silence.data(), silence.size() * 4)}}}}}));
  std::vector<json> filling_feed;
  SendFrames(inputs, 0, 60, &filling_feed);
  // 40 s of sound: its blocks reach the store while the source holds its
  // sound lock.
  std::vector<json> filling_sound;
  for (int n = 0; n < 4; ++n) filling_sound.push_back(push_sound(10.0 * n, 80000));

  const struct {
    const char* name;
    json begin;
    std::vector<json> feed;
    long long full;  // the store fills up after this many bytes; -1: never
  } cases[] = {
      {"message-fed", messages, message_feed, -1},
      {"track-fed",
       tracked,
       {{{"$host", "pushFrame"}, {"id", "video"}, {"timestamp", 0}}, push_sound(0, 800)},
       -1},
      {"message-fed, failed by a full store", messages, filling_feed, 1000000},
      {"track-fed, failed by a full store", tracked_sound, filling_sound, 100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vantle_test::TempDir store("session-threads");
    vantle_test::HostSession host(store.path());
    host.Send({Action("init")});
    ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "initComplete"}}}}));
    const int before = vantle_test::ThreadCount(host.pid());

    std::vector<json> script = {c.begin, WaitFor({{"event", "beginWriteComplete"}})};
    if (c.full >= 0) script.push_back({{"$host", "switch"}, {"storeFullAfter", c.full}});
    script.insert(script.end(), c.feed.begin(), c.feed.end());
    if (c.full >= 0) script.push_back(WaitFor({{"errorCode", "fileIoError"}}));
    script.push_back(Action("endWrite"));
    host.Send(script);
    ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "endWriteComplete"}}}}));
    EXPECT_EQ(vantle_test::ThreadCountOnceSettledAt(before, host.pid()), before);
    host.Send({{{"$host", "switch"}, {"storeFullAfter", -1}}});
    const vantle_test::HostResult run = host.Finish();
    EXPECT_EQ(run.exit_code, 0) << run.Dump();
    EXPECT_EQ(run.PageMatching({{"event", "endWriteComplete"}, {"errorCode", "none"}}).size(),
              c.full >= 0 ? 0u : 1u)
        << run.Dump();
  }
}

}  // namespace
