// A host killed during a track-fed session keeps all but about the last
// second of the track's sound, at a rate as low as 8 kHz, where the
// source's 16384-frame accumulator holds two seconds: with a real-time
// track that goes on delivering, and with a scripted track that delivered
// its sound and went quiet. What the killed file holds is loaded by a
// second run.
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/host_run.h"
#include "support/host_session.h"
#include "support/page_script.h"
#include "support/temp_dir.h"
#include "track_script.h"

namespace {

using nlohmann::json;
using vantle_test::Action;

json Sound(const json& track) {
  return {{"bitDepth", 16},           {"channelCount", 1},         {"inputSampleRate", 8000},
          {"outputSampleRate", 8000}, {"mediaStreamTrack", track}, {"mediaStreamId", "mic"}};
}

TEST(TrackSoundKillTest, ARealTimeTrackKilledSixSecondsInKeepsAllButTheLastSecond) {
  vantle_test::TempDir store("track-kill-live");
  vantle_test::HostSession host(store.path());
  host.Send({Action("init")});
  ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "initComplete"}}}}));
  const json track = {{"$track",
                       {{"kind", "audio"},
                        {"id", "mic"},
                        {"sampleRate", 8000},
                        {"channels", 1},
                        {"frequency", 440.0}}}};
  host.Send({Action("beginWrite", {{"fileName", "live.avi"}, {"audio", Sound(track)}})});
  ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "beginWriteComplete"}}}}));
  const auto begun = std::chrono::steady_clock::now();
  std::this_thread::sleep_until(begun + std::chrono::seconds(6));
  ASSERT_EQ(kill(host.pid(), SIGKILL), 0);
  host.Finish();

  // Six seconds of sound (a quarter more, as the track delivers each
  // buffer when it begins): the last second may be lost, and a quarter of a
  // second more to a machine that is slow to run the session.
  EXPECT_GE(vantle_test::LoadedDuration(store.path(), "live.avi"), 4.75);
}

TEST(TrackSoundKillTest, ATrackThatWentQuietHasItsSoundInTheFile) {
  vantle_test::TempDir store("track-kill-quiet");
  vantle_test::HostSession host(store.path());
  host.Send({Action("init")});
  ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "initComplete"}}}}));
  host.Send({Action("beginWrite", {{"fileName", "quiet.avi"},
                                   {"audio", Sound(recording_test::Scripted("audio", "mic"))}})});
  ASSERT_TRUE(host.ReadUntil({{"$page", {{"event", "beginWriteComplete"}}}}));
  // 3.5 s of sound in buffers of a quarter second, fewer than the track
  // holds, then nothing; the host is killed 1.5 s after the recorder took
  // them.
  std::vector<json> sound;
  for (int k = 0; k < 14; ++k) {
    sound.push_back(
        recording_test::PushBuffer("mic", k * 0.25, 2000, {{"sampleRate", 8000}, {"channels", 1}}));
  }
  recording_test::Append(&sound, recording_test::Barrier());
  host.Send(sound);
  ASSERT_TRUE(host.ReadUntil(
      {{"$page", {{"event", "beginWriteComplete"}, {"errorCode", "videoWriterError"}}}}));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(kill(host.pid(), SIGKILL), 0);
  host.Finish();

  // All of it, but for the last ADPCM block the encoder was still filling.
  EXPECT_GE(vantle_test::LoadedDuration(store.path(), "quiet.avi"), 3.4);
}

}  // namespace
