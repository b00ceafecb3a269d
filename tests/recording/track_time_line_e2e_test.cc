// Track-fed sessions put sound and pictures where the tracks' time stamps
// say, read back from the recording's content: the host's tracks draw
// frame n of a bar pattern into each picture and give their sound a slow
// tone whose phase follows the buffers' stamps, so a decoded picture tells
// which moment of the source it shows and the decoded sound which moment it
// plays. Stamps that wobble around the sound's place keep it in step (a
// pause is still silence), and pictures and sound share one origin, with
// the "parseMediaStreams" probe as without it.
#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content_time.h"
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
using recording_test::PushBuffer;
using recording_test::PushFrame;
using recording_test::Scripted;
using recording_test::ToneLead;
using recording_test::Wrapped;
using vantle_test::Action;
using vantle_test::WaitForEvent;

// The recordings' sound rate, and the tone: one period a second, so its
// phase tells the source's time within half a second either way.
constexpr int kOutputRate = 44100;
constexpr double kToneHz = 1.0;
// Where the moment is to be read around every second, one period of half
// a second, so that a pause between two seconds leaves every one whole.
constexpr double kFastToneHz = 2.0;

json SoundSection(const json& track, int rate) {
  return {{"bitDepth", 16},
          {"channelCount", 1},
          {"inputSampleRate", rate},
          {"outputSampleRate", kOutputRate},
          {"mediaStreamTrack", track},
          {"mediaStreamId", "mic"}};
}

TEST(TrackTimeLineTest, SoundWithWobblingStampsStaysInStep) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  // Five seconds of buffers of a 2 Hz tone; none from 2.3 s to 2.7 s,
  // where the track paused.
  const struct {
    const char* name;
    int rate;
    int frames;
    double (*stamp)(int k);
  } cases[] = {
      {"48 kHz, 10 ms buffers, every second one stamped 0.3 ms late", 48000, 480,
       [](int k) { return k * 0.01 + (k % 2 ? 0.0003 : 0.0); }},
      {"44.1 kHz, 1024-frame buffers stamped to whole milliseconds", 44100, 1024,
       [](int k) { return std::round(k * 1024 / 44.1) / 1000; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vantle_test::TempDir store("track-wobble");
    std::vector<json> script{
        Action("init"), WaitForEvent("initComplete"),
        Action("beginWrite", {{"fileName", "wobble.avi"},
                              {"audio", SoundSection(Scripted("audio", "mic"), c.rate)}}),
        WaitForEvent("beginWriteComplete")};
    // Each buffer taken before the next is pushed, so none is dropped for
    // want of a free one.
    for (int k = 0; c.stamp(k) < 5.0; ++k) {
      const double at = c.stamp(k);
      if (at >= 2.3 && at < 2.7) continue;
      script.push_back(
          PushBuffer("mic", at, c.frames,
                     {{"sampleRate", c.rate}, {"channels", 1}, {"frequency", kFastToneHz}}));
      Append(&script, Barrier());
    }
    vantle_test::HostResult run;
    ASSERT_NO_FATAL_FAILURE(recording_test::RunToCompletedRecording(store.path(), script, &run,
                                                                    {{{"$host", "tracks"}}}));
    ASSERT_EQ(recording_test::Tracks(run)[0]["dropped"], 0) << run.Dump();

    const std::vector<int16_t> sound = recording_test::DecodedSound(store.File("wobble.avi"));
    ASSERT_GE(sound.size(), size_t(4.9 * kOutputRate));
    for (double second : {1.0, 2.0, 3.0, 4.0}) {
      EXPECT_NEAR(ToneLead(sound, kOutputRate, second, kFastToneHz), 0.0, 0.010)
          << "at " << second << " s";
    }
    // The pause is silence, from the end of the buffer before it to the
    // first after it.
    int last = 0;
    while (c.stamp(last + 1) < 2.3) ++last;
    int next = last + 1;
    while (c.stamp(next) < 2.7) ++next;
    const double quiet = c.stamp(last) + double(c.frames) / c.rate;
    EXPECT_LT(recording_test::Peak(sound, size_t((quiet + 0.005) * kOutputRate),
                                   size_t((c.stamp(next) - 0.005) * kOutputRate)),
              50);
  }
}

// The tracks of a session: scripted or real-time ones, pictures 320 x 48
// at 30 fps, sound at 48 kHz in buffers of 100 ms (scripted) or 250 ms
// (real time, as the session configures it).
json TrackPair(bool realtime) {
  if (!realtime)
    return {{"video", Scripted("video", "cam", 320, 48)}, {"audio", Scripted("audio", "mic")}};
  return {{"video",
           {{"$track",
             {{"kind", "video"}, {"id", "cam"}, {"width", 320}, {"height", 48}, {"fps", 30}}}}},
          {"audio",
           {{"$track",
             {{"kind", "audio"},
              {"id", "mic"},
              {"sampleRate", 48000},
              {"channels", 1},
              {"frequency", kToneHz}}}}}};
}

TEST(TrackTimeLineTest, PicturesAndSoundShareOneOrigin) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  constexpr int kWidth = 320, kHeight = 48, kFps = 30;
  constexpr double kFrame = 1.0 / kFps;
  const struct {
    const char* name;
    bool realtime;
    bool probe;
    // Scripted: the first picture pushed (picture n is stamped n / 30 s)
    // and the first sound buffer (buffer m at m / 10 s); the probe takes
    // picture 0 and buffer 0 before them.
    int firstPicture;
    int firstSound;
  } cases[] = {
      {"scripted tracks", false, false, 0, 0},
      {"scripted tracks, probed", false, true, 1, 1},
      {"scripted tracks, sound from 0.5 s", false, false, 0, 5},
      {"scripted tracks, pictures from 0.5 s", false, false, 15, 0},
      {"real-time tracks", true, false, 0, 0},
      {"real-time tracks, probed", true, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vantle_test::TempDir store("track-origin");
    const json tracks = TrackPair(c.realtime);
    json begin = {{"fileName", "both.avi"},
                  {"video",
                   {{"width", kWidth},
                    {"height", kHeight},
                    {"FPS", kFps},
                    {"mediaStreamTrack", tracks["video"]},
                    {"mediaStreamId", "cam"}}},
                  {"audio", SoundSection(tracks["audio"], 48000)}};
    if (c.probe) begin["parseMediaStreams"] = true;
    std::vector<json> script{Action("init"), WaitForEvent("initComplete"),
                             Action("beginWrite", begin)};
    if (c.realtime) {
      // The stopped clock moves on by 25 ms at a time, so that no more than
      // a picture and a sound buffer come due in a step, and the recorder
      // takes them before the next: three seconds of capture.
      script.push_back(WaitForEvent("beginWriteComplete"));
      for (int step = 0; step < 120; ++step) {
        script.push_back({{"$host", "clock"}, {"advanceMs", 25}});
        Append(&script, Barrier());
      }
    } else {
      // In the order of their stamps, each taken before the next is pushed.
      const json tone = {{"channels", 1}, {"frequency", kToneHz}};
      if (c.probe) {
        script.push_back(PushFrame("cam", 0.0, kWidth, kHeight, 0));
        script.push_back(PushBuffer("mic", 0.0, 4800, tone));
      }
      script.push_back(WaitForEvent("beginWriteComplete"));
      for (int m = 0; m < 30; ++m) {
        if (m >= c.firstSound) {
          script.push_back(PushBuffer("mic", m / 10.0, 4800, tone));
          Append(&script, Barrier());
        }
        for (int n = std::max(3 * m, c.firstPicture); n < 3 * m + 3; ++n) {
          script.push_back(PushFrame("cam", n * kFrame, kWidth, kHeight, n));
          Append(&script, Barrier());
        }
      }
    }
    vantle_test::HostResult run;
    ASSERT_NO_FATAL_FAILURE(recording_test::RunToCompletedRecording(
        store.path(), script, &run, {},
        c.realtime ? std::vector<std::string>{"--clock", "manual"} : std::vector<std::string>{}));

    // Where the pictures lie: the source's time of the picture in each coded
    // slot, less the slot's time, is the same for all.
    const recording_test::RecordingFile file =
        recording_test::ReadRecording(store.File("both.avi"));
    ASSERT_EQ(file.streams.size(), 2u);
    const std::vector<std::vector<uint8_t>> pictures =
        recording_test::DecodePictures(file.streams[0], kWidth, kHeight);
    double pictureLead = 0;
    int firstSlot = -1, coded = 0;
    for (size_t slot = 0; slot < pictures.size(); ++slot) {
      if (file.streams[0].chunks[slot].bytes.size() <= 1) continue;  // no change
      const double lead =
          (recording_test::BarsFrame(pictures[slot], kWidth, kHeight, 120) - int(slot)) * kFrame;
      if (coded++ == 0) {
        pictureLead = lead;
        firstSlot = int(slot);
      }
      EXPECT_NEAR(lead, pictureLead, 1e-9) << "slot " << slot;
    }
    // A busy machine may drop pictures that find every buffer of the track
    // taken, as a device does; the others tell where all lie.
    ASSERT_GE(coded, 10);
    const std::vector<int16_t> sound = recording_test::DecodedSound(store.File("both.avi"));
    ASSERT_GE(sound.size(), size_t(2.5 * kOutputRate));
    if (!c.realtime) {
      // The earliest stamp recorded is 0; the later stream begins with its
      // first picture in its own slot, or with silence.
      const double origin = std::min(c.firstPicture * kFrame, c.firstSound / 10.0);
      EXPECT_NEAR(pictureLead, origin, 1e-9);
      EXPECT_EQ(firstSlot, std::lround((c.firstPicture * kFrame - origin) * kFps));
      const double soundStart = c.firstSound / 10.0 - origin;
      if (soundStart > 0) {
        EXPECT_LT(recording_test::Peak(sound, 0, size_t((soundStart - 0.005) * kOutputRate)), 50);
      }
    }
    // The sound at each second is the source's sound of the picture shown
    // then, within a frame.
    for (double second : {1.0, 2.0}) {
      EXPECT_NEAR(Wrapped(ToneLead(sound, kOutputRate, second, kToneHz) - pictureLead, 1.0), 0.0,
                  kFrame)
          << "at " << second << " s";
    }
  }
}

}  // namespace
