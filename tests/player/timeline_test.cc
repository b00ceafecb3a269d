#include "player/timeline.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "player_fixture.h"
#include "ppapi/cpp/module.h"
#include "support/gate.h"

namespace {

using player_test::Picture;
using player_test::RecordingPlan;
using player_test::Tone;

class Listener : public MediaStatusListenerInterface, public FrameCallbackInterface {
 public:
  void MediaLoaded(const MediaInfo&) override { Add("loaded"); }
  void MediaLoadError(Result result) override { Add(std::string("error ") + result.details); }
  void PositionUpdated(double position) override { Add("position " + std::to_string(position)); }
  void Ended() override { Add("ended"); }
  void ReceiveFrame(Bitmap32& frame) override {
    std::lock_guard<std::mutex> hold(lock);
    grabbed.clear();
    for (int y = 0; y < frame.height(); ++y) {
      const uint8_t* row = frame.pixels() + y * frame.stride();
      grabbed.insert(grabbed.end(), row, row + 4 * frame.width());
    }
    ++grabs;
  }

  // The events so far, and forgets them.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(lock);
    return std::move(events);
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return events.size();
  }

  std::mutex lock;
  std::vector<std::string> events;
  std::vector<uint8_t> grabbed;  // B, G, R, A
  int grabs = 0;

 private:
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> hold(lock);
    events.push_back(event);
  }
};

std::string At(double seconds) { return "position " + std::to_string(seconds); }

class TimelineTest : public PlayerFixture {
 protected:
  // The browser clock stands still unless the test moves it.
  TimelineTest() {
    pp_stub::UseManualClock();
    pp_stub::GetSwitches().manual_audio_pace = true;
    pp_stub::GetSwitches().frames_per_buffer = 4096;
  }
  ~TimelineTest() override { timeline_.reset(); }

  static void Advance(double seconds) { ASSERT_TRUE(pp_stub::AdvanceClock(seconds)); }

  void Load(const std::string& name) {
    timeline_->Load(name);
    ASSERT_TRUE(pp_stub::RunUntil([&] { return listener_.Count() > 0; }, 10000));
    ASSERT_EQ(listener_.Take(), std::vector<std::string>{"loaded"});
  }

  // The test picture a grab of the recording's own size shows.
  int GrabbedPicture(int frames) {
    const int before = listener_.grabs;
    timeline_->GrabFrame(48, 24, &listener_);
    EXPECT_TRUE(pp_stub::RunUntil(
        [&] {
          std::lock_guard<std::mutex> hold(listener_.lock);
          return listener_.grabs > before;
        },
        10000));
    std::lock_guard<std::mutex> hold(listener_.lock);
    return player_test::ClosestTestPicture(listener_.grabbed.data(), 4, true, 48, 24, frames);
  }

  // The module whose browser clock the player reads.
  std::unique_ptr<pp::Module> module_{pp::CreateModule()};
  Listener listener_;
  AudioDevice device_;
  std::unique_ptr<Timeline> timeline_ = std::make_unique<Timeline>(&listener_, device_);
};

TEST_F(TimelineTest, ThePositionRunsOnTheClockAndStopsAtTheEnd) {
  Load(Record("clip.avi", {Picture(48, 24, 20, 10, 10), std::nullopt}));  // 2 s
  timeline_->UpdateFrame();
  EXPECT_TRUE(listener_.Take().empty()) << "nothing is reported while paused";

  timeline_->Play();
  Advance(0.75);
  timeline_->UpdateFrame();
  Advance(0.25);
  timeline_->Play();  // again while playing: nothing changes
  Advance(0.5);
  timeline_->UpdateFrame();
  Advance(7.5);  // past the end: the duration, then the end, once
  timeline_->UpdateFrame();
  timeline_->UpdateFrame();
  EXPECT_EQ(listener_.Take(), (std::vector<std::string>{At(0.75), At(1.5), At(2.0), "ended"}));
  EXPECT_DOUBLE_EQ(timeline_->CurrentPosition(), 2.0);

  timeline_->Play();  // from the stored position, the end: at once the end again
  timeline_->UpdateFrame();
  EXPECT_EQ(listener_.Take(), (std::vector<std::string>{At(2.0), "ended"}));
}

TEST_F(TimelineTest, PlayWithNothingLoadedEndsAtOnce) {
  timeline_->Play();
  Advance(3.0);
  timeline_->UpdateFrame();
  EXPECT_EQ(listener_.Take(), (std::vector<std::string>{At(0.0), "ended"}));
}

TEST_F(TimelineTest, ASeekMovesTheClockAndAsksForTheFrameThere) {
  Load(Record("clip.avi", {Picture(48, 24, 90, 30, 10), std::nullopt}));  // 3 s at 30 fps
  EXPECT_EQ(GrabbedPicture(90), 0);
  ASSERT_EQ(timeline_->Seek(2.5).code, none);
  EXPECT_EQ(GrabbedPicture(90), 75);

  // Refused: nothing moves.
  for (double bad : {-0.5, std::nan("")}) {
    const Result refused = timeline_->Seek(bad);
    EXPECT_EQ(refused.code, parameterError);
    EXPECT_STREQ(refused.details, "Seek request with negative time parameter");
  }
  EXPECT_DOUBLE_EQ(timeline_->CurrentPosition(), 2.5);

  // Beyond the end while playing: the next paint reports the duration, pauses
  // and reports the end; the picture is the last frame, with no error.
  timeline_->Play();
  ASSERT_EQ(timeline_->Seek(7.0).code, none);
  timeline_->UpdateFrame();
  EXPECT_EQ(listener_.Take(), (std::vector<std::string>{At(3.0), "ended"}));
  EXPECT_EQ(GrabbedPicture(90), 89);
  pp_stub::RunUntilIdle();
  EXPECT_TRUE(Replies().empty()) << Replies()[0];
}

TEST_F(TimelineTest, ALoadWhilePlayingGoesOnPlayingTheNewRecordingFromTheStart) {
  Load(Record("one.avi", {Picture(48, 24, 20, 10, 10), std::nullopt}));
  timeline_->Play();
  Advance(1.2);
  Load(Record("two.avi", {Picture(48, 24, 40, 10, 10), std::nullopt}));
  Advance(0.5);
  timeline_->UpdateFrame();
  EXPECT_EQ(listener_.Take(), std::vector<std::string>{At(0.5)});
  EXPECT_EQ(timeline_->media_info().frameCount, 40);
}

TEST_F(TimelineTest, ALoadFailureIsPassedOn) {
  timeline_->Load("missing.avi");
  ASSERT_TRUE(pp_stub::RunUntil([&] { return listener_.Count() > 0; }, 10000));
  EXPECT_EQ(listener_.Take(), std::vector<std::string>{"error Failed to load file: missing.avi"});
}

// Sound, with the device paced by the test: before each platform buffer the
// test waits until the ring holds the sound a second ahead, as a healthy
// player keeps it, then plays one buffer.
class TimelineSoundTest : public TimelineTest {
 protected:
  void SetUp() override {
    // 44100 Hz stereo PCM reaches the ring byte for byte. The tone's
    // frequency is not a whole number, so no second repeats the one before.
    const player_test::SoundPlan sound = Tone(44100, 2, 4.0, 437.7, false);
    const std::vector<int16_t> samples = player_test::ToneSamples(sound);
    source_.assign(reinterpret_cast<const uint8_t*>(samples.data()),
                   reinterpret_cast<const uint8_t*>(samples.data()) + samples.size() * 2);
    Load(Record("tone.avi", {std::nullopt, sound}));
  }

  // True once the ring holds, just before device position `at`, the source
  // bytes that belong there when `media` plays at device position `base`.
  bool Holds(uint64_t at, uint64_t base, uint64_t media) {
    uint8_t ring[64];
    device_.ring_buffer().Read(at - 64, ring, 64);
    return std::memcmp(ring, source_.data() + (at - 64 - base + media), 64) == 0;
  }

  // Plays `buffers` platform buffers, three at a time, each three only once
  // the ring is filled to nearly a second ahead. The three notifications
  // queue up their fills together, as on a busy main thread.
  void PlayBuffers(int buffers, uint64_t base, uint64_t media) {
    for (int i = 0; i < buffers; i += 3) {
      const uint64_t ahead =
          device_.read_position() + Timeline::kBytesPerSecond - Timeline::kRequestBytes;
      ASSERT_TRUE(pp_stub::RunUntil([&] { return Holds(ahead, base, media); }, 10000))
          << "buffer " << i;
      pp_stub::PumpAudio(std::min(3, buffers - i));
    }
  }

  // The device's buffers are pumped while the clock stands: each sounds for
  // its length from the reading it was pumped at. Moved on by that much, the
  // clock stands where the next buffer starts, so that the sound a seek
  // starts there begins with the seek's position.
  static void ToTheNextBuffer() { Advance(4096.0 / 44100.0); }

  std::vector<uint8_t> source_;
};

TEST_F(TimelineSoundTest, TheDevicePlaysTheSoundWithoutGapsOrRepeats) {
  pp_stub::ClearSpeaker();
  device_.Init();
  timeline_->Play();
  PlayBuffers(30, 0, 0);  // 2.8 s
  const std::vector<uint8_t> played = pp_stub::SpeakerBytes();
  ASSERT_EQ(played.size(), 30u * 16384);
  EXPECT_TRUE(std::equal(played.begin(), played.end(), source_.begin()))
      << "the device plays the recording from its start, byte for byte";
}

TEST_F(TimelineSoundTest, ASeekPlaysFromTheAlignedPositionAndAPauseIsSilent) {
  device_.Init();
  timeline_->Play();
  PlayBuffers(3, 0, 0);
  for (const auto& seek : {std::make_pair(0.5, 88192u), std::make_pair(1.0, 176400u)}) {
    SCOPED_TRACE(seek.first);
    ToTheNextBuffer();
    ASSERT_EQ(timeline_->Seek(seek.first).code, none);
    const uint64_t base = device_.read_position();
    pp_stub::ClearSpeaker();
    PlayBuffers(4, base, seek.second);
    const std::vector<uint8_t> played = pp_stub::SpeakerBytes();
    EXPECT_TRUE(std::equal(played.begin(), played.end(), source_.begin() + seek.second));
  }

  timeline_->Pause();
  pp_stub::ClearSpeaker();
  pp_stub::PumpAudio(2);
  pp_stub::RunFor(20);
  pp_stub::PumpAudio(2);
  const std::vector<uint8_t> played = pp_stub::SpeakerBytes();
  EXPECT_EQ(played, std::vector<uint8_t>(played.size(), 0)) << "silence after a pause";
}

// Holds the playback thread in a grab until the gate opens.
class HeldGrab : public FrameCallbackInterface {
 public:
  void ReceiveFrame(Bitmap32&) override { gate.Pass(); }
  vantle_test::Gate gate;
};

// On the stopped clock the sound output's next buffer comes only once the
// refill its last buffer asked for has filled the ring, also when that
// refill finds a chunk asked for before (by "play") still on its way: it
// goes on once that chunk has come, and the next buffer plays the sound,
// not silence.
TEST_F(TimelineSoundTest, TheStoppedClockWaitsForTheRefillBehindAChunkOnItsWay) {
  pp_stub::GetSwitches().manual_audio_pace = false;  // the clock runs the sound callbacks
  const uint64_t buffer = 4096 * 4;
  device_.Init();
  HeldGrab held;
  timeline_->GrabFrame(1, 1, &held);
  held.gate.WaitForEntries(1);
  timeline_->Play();  // its chunk waits behind the grab
  pp_stub::ClearSpeaker();
  // The gate opens once the second buffer has played, or after 300 ms if the
  // clock waits for the refill, as it must.
  std::thread opener([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (device_.read_position() < 2 * buffer && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    held.gate.Open();
  });
  Advance(4096.0 / 44100.0);  // a buffer at the start, and one a buffer's length on
  opener.join();
  const std::vector<uint8_t> played = pp_stub::SpeakerBytes();
  ASSERT_EQ(played.size(), 2 * buffer);
  EXPECT_EQ(std::vector<uint8_t>(played.begin(), played.begin() + buffer),
            std::vector<uint8_t>(buffer, 0))
      << "the first buffer came before any chunk";
  EXPECT_TRUE(std::equal(played.begin() + buffer, played.end(), source_.begin() + buffer))
      << "the second buffer plays the recording where the first one ended";
}

TEST_F(TimelineSoundTest, AChunkThatWasNotAskedForNeverLands) {
  device_.Init();
  timeline_->Play();
  PlayBuffers(2, 0, 0);
  ToTheNextBuffer();
  ASSERT_EQ(timeline_->Seek(2.0).code, none);
  const uint64_t base = device_.read_position();
  // Chunks from before the seek, and a chunk asked for twice, arrive late.
  const std::vector<uint8_t> junk(Timeline::kRequestBytes, 0x5A);
  for (uint64_t stale : {0ull, 17648ull, 352800ull + 17648, 352800ull + 17648}) {
    timeline_->ReceiveAudio(stale, Timeline::kRequestBytes, junk.data());
  }
  pp_stub::ClearSpeaker();
  PlayBuffers(12, base, 352800);
  const std::vector<uint8_t> played = pp_stub::SpeakerBytes();
  EXPECT_TRUE(std::equal(played.begin(), played.end(), source_.begin() + 352800));
}

}  // namespace
