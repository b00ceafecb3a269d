// Track-fed sessions put sound and pictures where the tracks' time stamps
// say, read back from the recording's content: the host's tracks draw
// frame n of a bar pattern into each picture and give their sound a slow
// tone whose phase follows the buffers' stamps, so a decoded picture tells
// which moment of the source it shows and the decoded sound which moment it
// plays. Stamps that wobble around the sound's place keep it in step (a
// pause is still silence) without a dropout where the sound went to the
// writer by time; a step of the tracks' clock keeps the sound with its
// picture; pictures and sound share one origin, with the
// "parseMediaStreams" probe as without it, and the wait of the first items
// for each other loses nothing the tracks capture; the sound ends faded
// out, also when its last buffer waited long before the end.
#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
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
// The most that decoded tone changes by from one sample to the next, where
// it is whole.
constexpr int kLargestToneStep = 200;

json SoundSection(const json& track, int rate) {
  return {{"bitDepth", 16},
          {"channelCount", 1},
          {"inputSampleRate", rate},
          {"outputSampleRate", kOutputRate},
          {"mediaStreamTrack", track},
          {"mediaStreamId", "mic"}};
}

TEST(TrackTimeLineTest, SoundWithWobblingStampsStaysInStepWithoutDropouts) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  // Five seconds of buffers of a 2 Hz tone; none from 2.3 s to 2.7 s, where
  // the track paused.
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
    // Each buffer is taken before the next is pushed, so none is dropped
    // for want of a free one; then the stopped clock moves on by a little
    // more than the buffer lasts, so that the gathered sound goes to the
    // writer by time, after late buffers and others alike.
    const double advanceMs = 1200.0 * c.frames / c.rate;
    for (int k = 0; c.stamp(k) < 5.0; ++k) {
      const double at = c.stamp(k);
      if (at >= 2.3 && at < 2.7) continue;
      script.push_back(
          PushBuffer("mic", at, c.frames,
                     {{"sampleRate", c.rate}, {"channels", 1}, {"frequency", kFastToneHz}}));
      Append(&script, Barrier());
      script.push_back({{"$host", "clock"}, {"advanceMs", advanceMs}});
    }
    vantle_test::HostResult run;
    ASSERT_NO_FATAL_FAILURE(recording_test::RunToCompletedRecording(
        store.path(), script, &run, {{{"$host", "tracks"}}}, {"--clock", "manual"}));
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
    // Around it the tone goes on without a dropout: from one sample to the
    // next it changes by a few steps (more where a stamp's wobble shifts
    // its phase by a fraction of a millisecond), a stretch of silence in
    // it or a jump of a few hundred microseconds by thousands. (A late
    // stamp that nothing follows, before the pause and at the end, keeps
    // its silence.)
    int final = next;
    while (c.stamp(final + 1) < 5.0) ++final;
    EXPECT_LT(recording_test::LargestStep(sound, size_t(0.01 * kOutputRate),
                                          size_t((c.stamp(last) - 0.005) * kOutputRate)),
              kLargestToneStep);
    EXPECT_LT(recording_test::LargestStep(sound, size_t((c.stamp(next) + 0.005) * kOutputRate),
                                          size_t((c.stamp(final) - 0.005) * kOutputRate)),
              kLargestToneStep);
  }
}

// The start of a session over the scripted tracks "cam" (pictures of
// width x height at `fps`) and "mic" (48 kHz mono sound).
std::vector<json> BeginScriptedSession(const std::string& fileName, int width, int height,
                                       int fps) {
  return {Action("init"), WaitForEvent("initComplete"),
          Action("beginWrite", {{"fileName", fileName},
                                {"video",
                                 {{"width", width},
                                  {"height", height},
                                  {"FPS", fps},
                                  {"mediaStreamTrack", Scripted("video", "cam", width, height)},
                                  {"mediaStreamId", "cam"}}},
                                {"audio", SoundSection(Scripted("audio", "mic"), 48000)}}),
          WaitForEvent("beginWriteComplete")};
}

// The tracks' one clock steps, as on a machine that was suspended and
// resumed: from `at` seconds of capture on, every stamp is `by` seconds
// off.
struct ClockStep {
  double at;
  double by;
  double Stamp(double captured) const { return captured >= at ? captured + by : captured; }
};

TEST(TrackTimeLineTest, AStepOfTheTracksClockKeepsTheSoundWithItsPicture) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  constexpr int kWidth = 320, kHeight = 48, kFps = 30, kPatternFrames = 60;
  constexpr double kFrame = 1.0 / kFps;
  // Steps of whole picture slots that are no whole number of the tone's
  // periods, so that sound laid where the stamps do not say is heard off.
  const struct {
    const char* name;
    ClockStep step;
    double captured;  // seconds of capture
    // The file, by the stamps: its length, where pictures are coded, and
    // how many are refused for lying behind the last one written.
    double length;
    std::vector<std::pair<int, int>> codedSlots;  // [from, to)
    size_t refused;
  } cases[] = {
      // The picture captured at 1.97 s is held, in silence, until the
      // capture at 2 s, stamped 22.2 s.
      {"forward by 20.2 s at 2 s", {2.0, 20.2}, 4.0, 24.2, {{0, 60}, {666, 726}}, 0},
      // What was captured from 2 s to 4.4 s lies behind what was written
      // and is left out, of the pictures (refused up to the one stamped
      // for the last slot written, which is dropped) and of the sound; the
      // capture from 4.4 s on, stamped from 2 s, follows on.
      {"back by 2.4 s at 2 s", {2.0, -2.4}, 5.0, 2.6, {{0, 78}}, 71},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vantle_test::TempDir store("track-step");
    std::vector<json> script = BeginScriptedSession("step.avi", kWidth, kHeight, kFps);
    // In the order they were captured, each taken before the next: a
    // buffer of 0.1 s, then the three pictures captured during it. Picture
    // n shows frame n % 60 of the bar pattern (frames further apart may
    // look alike).
    const json tone = {{"channels", 1}, {"frequency", kFastToneHz}};
    const int buffers = int(std::lround(c.captured * 10));
    std::map<int, int> stampedFor;  // slot: the first picture stamped for it
    for (int m = 0; m < buffers; ++m) {
      script.push_back(PushBuffer("mic", c.step.Stamp(m / 10.0), 4800, tone));
      Append(&script, Barrier());
      for (int n = 3 * m; n < 3 * m + 3; ++n) {
        const double stamp = c.step.Stamp(n * kFrame);
        stampedFor.emplace(int(std::lround(stamp * kFps)), n);
        script.push_back(PushFrame("cam", stamp, kWidth, kHeight, n % kPatternFrames));
        Append(&script, Barrier());
      }
    }
    vantle_test::HostResult run;
    ASSERT_NO_FATAL_FAILURE(recording_test::RunToCompletedRecording(store.path(), script, &run));
    EXPECT_EQ(run.PageMatching({{"errorDetails", "Received a frame from the past???"}}).size(),
              c.refused);

    // Every picture in the slot its stamp names (the first one, where the
    // stamps stepped back).
    const recording_test::RecordingFile file =
        recording_test::ReadRecording(store.File("step.avi"));
    ASSERT_EQ(file.streams.size(), 2u);
    const std::vector<std::vector<uint8_t>> pictures =
        recording_test::DecodePictures(file.streams[0], kWidth, kHeight);
    ASSERT_EQ(pictures.size(), size_t(c.codedSlots.back().second));
    size_t range = 0;
    for (int slot = 0; slot < int(pictures.size()); ++slot) {
      if (slot >= c.codedSlots[range].second) ++range;
      const bool coded = file.streams[0].chunks[size_t(slot)].bytes.size() > 1;
      ASSERT_EQ(coded, slot >= c.codedSlots[range].first) << "slot " << slot;
      if (!coded) continue;
      EXPECT_EQ(
          recording_test::BarsFrame(pictures[size_t(slot)], kWidth, kHeight, kPatternFrames - 1),
          stampedFor[slot] % kPatternFrames)
          << "slot " << slot;
    }

    // The sound at every moment is the sound stamped then, within a frame:
    // the sound captured with the picture shown then; silent while the
    // pictures hold still.
    const std::vector<int16_t> sound = recording_test::DecodedSound(store.File("step.avi"));
    EXPECT_NEAR(double(sound.size()) / kOutputRate, c.length, 0.05);
    const double stillFrom = c.codedSlots[0].second * kFrame;
    const double stillTo = c.codedSlots.size() > 1 ? c.codedSlots[1].first * kFrame : stillFrom;
    if (stillTo > stillFrom) {
      EXPECT_LT(recording_test::Peak(sound, size_t((stillFrom + 0.005) * kOutputRate),
                                     size_t((stillTo - 0.005) * kOutputRate)),
                50);
    }
    const double window = 0.5 / kFastToneHz;
    for (double moment = window; moment + window <= c.length; moment += 0.25) {
      if (moment + window > stillFrom && moment - window < stillTo) continue;
      EXPECT_GT(recording_test::Peak(sound, size_t((moment - window) * kOutputRate),
                                     size_t((moment + window) * kOutputRate)),
                4000)
          << "at " << moment << " s";
      EXPECT_NEAR(ToneLead(sound, kOutputRate, moment, kFastToneHz), 0.0, kFrame)
          << "at " << moment << " s";
    }
  }
}

TEST(TrackTimeLineTest, TheFirstItemsWaitLosesNothingTheTracksCapture) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  constexpr int kWidth = 320, kHeight = 48, kPatternFrames = 60;
  constexpr double kLength = 1.5;
  // Sound in buffers of 10 ms, as many capture devices deliver it, and
  // pictures; the stream that begins first waits for the other's first
  // item (up to half a second), while its track goes on capturing into the
  // few buffers it has (20 of sound, 30 pictures).
  const struct {
    const char* name;
    int fps;
    double firstPicture, firstSound;
  } cases[] = {
      {"pictures from 0.3 s", 30, 0.3, 0.0},
      {"pictures from 1 s", 30, 1.0, 0.0},
      {"sound from 1 s, pictures at 60 fps", 60, 0.0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vantle_test::TempDir store("track-first-wait");
    std::vector<json> script = BeginScriptedSession("wait.avi", kWidth, kHeight, c.fps);
    // In the order they were captured, each taken before the next, the
    // stopped clock moving on with the capture: real-time pace on the
    // module's clock, which bounds the wait.
    const int firstBuffer = int(std::lround(c.firstSound * 100));
    const int firstPicture = int(std::lround(c.firstPicture * c.fps));
    const int buffers = int(std::lround(kLength * 100));
    const int pictures = int(std::lround(kLength * c.fps));
    double now = 0.0;
    for (int k = firstBuffer, n = firstPicture; k < buffers || n < pictures;) {
      const bool sound = k < buffers && (n >= pictures || k * 0.01 <= double(n) / c.fps);
      const double at = sound ? k * 0.01 : double(n) / c.fps;
      script.push_back({{"$host", "clock"}, {"advanceMs", (at - now) * 1000}});
      now = at;
      if (sound) {
        script.push_back(PushBuffer("mic", at, 480, {{"channels", 1}, {"frequency", kFastToneHz}}));
        ++k;
      } else {
        script.push_back(PushFrame("cam", at, kWidth, kHeight, n % kPatternFrames));
        ++n;
      }
      Append(&script, Barrier());
    }
    vantle_test::HostResult run;
    ASSERT_NO_FATAL_FAILURE(recording_test::RunToCompletedRecording(
        store.path(), script, &run, {{{"$host", "tracks"}}}, {"--clock", "manual"}));
    for (const json& track : recording_test::Tracks(run)) {
      EXPECT_EQ(track["dropped"], 0) << track.dump();
    }

    // Every picture, each in its own slot from the first.
    const recording_test::RecordingFile file =
        recording_test::ReadRecording(store.File("wait.avi"));
    ASSERT_EQ(file.streams.size(), 2u);
    const std::vector<std::vector<uint8_t>> decoded =
        recording_test::DecodePictures(file.streams[0], kWidth, kHeight);
    ASSERT_EQ(decoded.size(), size_t(pictures));
    for (int slot = 0; slot < pictures; ++slot) {
      const bool coded = file.streams[0].chunks[size_t(slot)].bytes.size() > 1;
      ASSERT_EQ(coded, slot >= firstPicture) << "slot " << slot;
      if (coded) {
        EXPECT_EQ(
            recording_test::BarsFrame(decoded[size_t(slot)], kWidth, kHeight, kPatternFrames - 1),
            slot % kPatternFrames)
            << "slot " << slot;
      }
    }
    // The sound from its first buffer on, without a hole: no stretch of
    // 10 ms without the tone, nor a dropout in it.
    const std::vector<int16_t> sound = recording_test::DecodedSound(store.File("wait.avi"));
    ASSERT_GE(sound.size(), size_t(kLength * kOutputRate));
    if (c.firstSound > 0) {
      EXPECT_LT(recording_test::Peak(sound, 0, size_t((c.firstSound - 0.005) * kOutputRate)), 50);
    }
    for (double at = c.firstSound + 0.01; at + 0.02 <= kLength; at += 0.01) {
      EXPECT_GT(
          recording_test::Peak(sound, size_t(at * kOutputRate), size_t((at + 0.01) * kOutputRate)),
          100)
          << "at " << at << " s";
    }
    EXPECT_LT(recording_test::LargestStep(sound, size_t((c.firstSound + 0.01) * kOutputRate),
                                          size_t((kLength - 0.01) * kOutputRate)),
              kLargestToneStep);
    for (double moment = c.firstSound + 0.25; moment + 0.25 <= kLength - 0.01; moment += 0.25) {
      EXPECT_NEAR(ToneLead(sound, kOutputRate, moment, kFastToneHz), 0.0, 1.0 / c.fps)
          << "at " << moment << " s";
    }
  }
}

TEST(TrackTimeLineTest, TheSoundEndsFadedOutAlsoWhenItsLastBufferWaited) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  // One buffer of a tone, then nothing until "endWrite": soon, or after the
  // gathered sound has gone to the writer by time.
  for (int endAfterMs : {100, 400}) {
    SCOPED_TRACE(endAfterMs);
    vantle_test::TempDir store("track-end-fade");
    std::vector<json> script{
        Action("init"), WaitForEvent("initComplete"),
        Action("beginWrite", {{"fileName", "end.avi"},
                              {"audio", SoundSection(Scripted("audio", "mic"), kOutputRate)}}),
        WaitForEvent("beginWriteComplete"),
        PushBuffer("mic", 0.0, kOutputRate / 10,
                   {{"sampleRate", kOutputRate}, {"channels", 1}, {"frequency", 440.0}})};
    Append(&script, Barrier());
    script.push_back({{"$host", "sleep"}, {"ms", endAfterMs}});
    vantle_test::HostResult run;
    ASSERT_NO_FATAL_FAILURE(recording_test::RunToCompletedRecording(store.path(), script, &run));

    const std::vector<int16_t> sound = recording_test::DecodedSound(store.File("end.avi"));
    constexpr size_t kEnd = kOutputRate / 10;
    ASSERT_GE(sound.size(), kEnd);
    const int full = recording_test::Peak(sound, 1000, 2000);
    EXPECT_GT(full, 7000);
    EXPECT_LT(recording_test::Peak(sound, 0, 8), full / 8);            // faded in
    EXPECT_LT(recording_test::Peak(sound, kEnd - 8, kEnd), full / 8);  // and out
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
