// How a recording session ends, as the page sees it through vantle_host: a
// store that fills up mid-session ends it at once with one fileIoError and
// leaves a file that loads with what reached the disk; frames sent right
// after "beginWrite" belong to its session; a probing "beginWrite" during a
// recording is refused without touching it; an ended session leaves no
// thread behind.
#include <stdint.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "recording_file.h"
#include "support/host_run.h"
#include "support/host_session.h"
#include "support/page_script.h"
#include "support/picture_compare.h"
#include "support/temp_dir.h"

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

TEST(SessionEndTest, AFullStoreEndsTheSessionAtOnceAndTheFileLoadsWhatReachedIt) {
  vantle_test::TempDir store("session-full"), inputs("session-full-inputs");
  constexpr int kSent = 60;
  std::vector<json> script = {Action("init"),
                              WaitFor({{"event", "initComplete"}}),
                              Begin("full.avi"),
                              WaitFor({{"event", "beginWriteComplete"}}),
                              {{"$host", "switch"}, {"storeFullAfter", 1000000}}};
  SendFrames(inputs, 0, kSent, &script);
  // The failure reaches the page while the recording runs, before endWrite.
  script.push_back(WaitFor({{"errorCode", "fileIoError"}}));
  script.push_back(Action("endWrite"));
  script.push_back(WaitFor({{"event", "endWriteComplete"}}));
  script.push_back({{"$host", "switch"}, {"storeFullAfter", -1}});
  const vantle_test::HostResult run = vantle_test::RunHostJson(store.path(), script);
  ASSERT_EQ(run.exit_code, 0) << run.Dump();

  // One error message, naming the file; no flood for the frames after it.
  const std::vector<json> errors = run.PageMatching({{"errorCode", "fileIoError"}});
  const std::vector<json> ends = run.PageMatching({{"event", "endWriteComplete"}});
  ASSERT_EQ(ends.size(), 1u) << run.Dump();
  ASSERT_EQ(errors.size(), 2u) << "one error message and the endWrite answer\n" << run.Dump();
  EXPECT_EQ(ends[0]["errorCode"], "fileIoError");
  const std::string text = ends[0]["errorDetails"].get<std::string>();
  EXPECT_NE(text.find("/persistent/full.avi"), std::string::npos) << text;
  EXPECT_NE(text.find("keeps"), std::string::npos) << text;
  EXPECT_TRUE(run.PageMatching({{"errorCode", "videoWriterError"}}).empty()) << run.Dump();

  // The file was completed from what reached it: our reader finds every
  // picture on disk, and it is a prefix of what was sent.
  const std::vector<Bytes> recorded = Recorded(store.File("full.avi"));
  ASSERT_GE(recorded.size(), 2u);
  ASSERT_LT(recorded.size(), size_t(kSent));
  for (size_t k = 0; k < recorded.size(); ++k)
    EXPECT_GE(vantle_test::RgbPsnr(recorded[k], Picture(int(k))), 40.0) << "frame " << k;

  // A second run loads it with that prefix.
  const int frames = int(recorded.size());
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
  EXPECT_EQ(loads[0]["data"]["height"], kHeight);
  EXPECT_EQ(loads[0]["data"]["fps"], double(kFps));
  EXPECT_NEAR(loads[0]["data"]["duration"].get<double>(), double(frames) / kFps, 0.11);
  const std::vector<json> grabs = second.PageMatching({{"event", "grabFrameComplete"}});
  ASSERT_EQ(grabs.size(), 2u) << second.Dump();
  for (const json& grab : grabs) EXPECT_EQ(grab["errorCode"], "none") << second.Dump();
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

// The threads of a process.
int Threads(pid_t pid) {
  int count = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

// A joined thread may stay listed for a moment while the system finishes
// its exit: the count once it is `expected`, or after ten seconds.
int ThreadsOnceSettledAt(pid_t pid, int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int count = Threads(pid);
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    count = Threads(pid);
  }
  return count;
}

json ScriptedTrack(const std::string& kind) {
  json track = {{"kind", kind}, {"id", kind}, {"source", "script"}};
  if (kind == "video") track.update({{"width", kWidth}, {"height", kHeight}});
  return {{"$track", track}};
}

TEST(SessionEndTest, AnEndedSessionLeavesNoThreadBehind) {
  const json sound = {
      {"bitDepth", 16}, {"channelCount", 1}, {"inputSampleRate", 8000}, {"outputSampleRate", 8000}};
  json tracked = Begin("tracks.avi");
  tracked["data"]["video"].update(
      {{"mediaStreamTrack", ScriptedTrack("video")}, {"mediaStreamId", "video"}});
  tracked["data"]["audio"] = sound;
  tracked["data"]["audio"].update(
      {{"mediaStreamTrack", ScriptedTrack("audio")}, {"mediaStreamId", "audio"}});
  json messages = Begin("messages.avi");
  messages["data"]["audio"] = sound;
  const std::vector<float> silence(800, 0.0f);
  struct Case {
    const char* name;
    json begin;
    bool fills;  // the store fills up mid-session
  } cases[] = {{"message-fed", messages, false},
               {"track-fed", tracked, false},
               {"failed by a full store", messages, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vantle_test::TempDir store("session-threads"), inputs("session-threads-inputs");
    const std::string tenth = inputs.WriteFile("s", silence.data(), silence.size() * 4);
    vantle_test::HostSession host(store.path());
    host.Send({Action("init")});
    ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "initComplete"}}}}));
    const int before = Threads(host.pid());

    std::vector<json> script = {c.begin, WaitFor({{"event", "beginWriteComplete"}})};
    if (c.fills) script.push_back({{"$host", "switch"}, {"storeFullAfter", 1000000}});
    if (c.begin == tracked) {
      script.push_back({{"$host", "pushFrame"}, {"id", "video"}, {"timestamp", 0}});
      script.push_back({{"$host", "pushBuffer"}, {"id", "audio"}, {"timestamp", 0}});
    } else {
      SendFrames(inputs, 0, c.fills ? 60 : 5, &script);
      script.push_back(Action("receiveAudioBuffer", {{"channelData", {{{"$abFile", tenth}}}}}));
    }
    if (c.fills) script.push_back(WaitFor({{"errorCode", "fileIoError"}}));
    script.push_back(Action("endWrite"));
    host.Send(script);
    ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "endWriteComplete"}}}}));
    EXPECT_EQ(ThreadsOnceSettledAt(host.pid(), before), before);
    host.Send({{{"$host", "switch"}, {"storeFullAfter", -1}}});
    const vantle_test::HostResult run = host.Finish();
    EXPECT_EQ(run.exit_code, 0) << run.Dump();
    EXPECT_EQ(run.PageMatching({{"event", "endWriteComplete"}, {"errorCode", "none"}}).size(),
              c.fills ? 0u : 1u)
        << run.Dump();
  }
}

}  // namespace
