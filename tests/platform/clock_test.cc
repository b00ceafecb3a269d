/*
 * Tests the stub browser's clock. In real time it runs by itself; in manual mode it moves only
 * through AdvanceClock, which refuses bad steps. Each advance also runs every sound callback that
 * falls due in the interval, on the output's own thread, and waits for the work those callbacks
 * posted before it returns. Recorder, Relay and Dropped are the user data given to pp::Audio, and
 * their static Callback runs once per buffer to record what the test then checks. Each test holds
 * a pp_stub::MainThreadScope for its whole run.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pp_stub/browser.h"
#include "ppapi/cpp/audio.h"
#include "ppapi/cpp/audio_config.h"
#include "ppapi/cpp/core.h"
#include "ppapi/cpp/message_loop.h"
#include "ppapi/utility/threading/simple_thread.h"

namespace {

class ClockTest : public ::testing::Test {
 protected:
  // Lives as long as each test; the Relay test shows that main-loop work posted from callbacks
  // runs on the test's own thread.
  pp_stub::MainThreadScope main_thread_;
};

TEST_F(ClockTest, ManualClockMovesOnlyWhenAdvancedAndNeverBack) {
  pp::Core core;
  const double before = core.GetTimeTicks();
  // The clock starts in real time, so every advance is refused until UseManualClock is called.
  EXPECT_FALSE(pp_stub::ClockIsManual());
  EXPECT_FALSE(pp_stub::AdvanceClock(1.0)) << "a clock in real time cannot be moved";
  pp_stub::UseManualClock();
  const double start = pp_stub::ClockNow();
  // Switching to manual freezes the clock at a reading no earlier than the one taken before the
  // switch.
  EXPECT_GE(start, before);
  EXPECT_EQ(core.GetTimeTicks(), start) << "time ticks read the browser clock";
  EXPECT_EQ(pp_stub::ClockNow(), start);
  EXPECT_TRUE(pp_stub::AdvanceClock(10.5));
  EXPECT_DOUBLE_EQ(core.GetTimeTicks(), start + 10.5);
  // Negative, NaN and infinite steps are each refused and leave the reading where it was, which
  // the zero step below then confirms.
  for (double refused : {-0.001, double(NAN), double(INFINITY)}) {
    EXPECT_FALSE(pp_stub::AdvanceClock(refused)) << refused;
  }
  EXPECT_TRUE(pp_stub::AdvanceClock(0.0));
  EXPECT_DOUBLE_EQ(pp_stub::ClockNow(), start + 10.5);
  pp_stub::UseRealTimeClock();
  const double resumed = pp_stub::ClockNow();
  // Back in real time the clock runs on from the frozen reading, not from wall time, so it is at
  // least start + 10.5; the 60 s cap only bounds how long the switch itself took.
  EXPECT_GE(resumed, start + 10.5) << "real time runs on from the manual reading";
  EXPECT_LT(resumed, start + 10.5 + 60.0);
  EXPECT_GE(pp_stub::ClockNow(), resumed);
}

// Records each callback: the thread it ran on and what the clock read.
struct Recorder {
  std::mutex lock;
  std::vector<double> readings;
  std::vector<std::thread::id> threads;
  // When false the callback leaves the buffer untouched, so whatever the output put there reaches
  // the speaker.
  bool fill = true;
  static void Callback(void* buffer, uint32_t size, void* user_data) {
    auto* self = static_cast<Recorder*>(user_data);
    std::lock_guard<std::mutex> hold(self->lock);
    // Read inside the callback, this is the clock time the output gave this buffer, not the end of
    // the advance.
    self->readings.push_back(pp::Core().GetTimeTicks());
    self->threads.push_back(std::this_thread::get_id());
    if (self->fill) std::fill_n(static_cast<uint8_t*>(buffer), size, uint8_t(1));
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return readings.size();
  }
};

TEST_F(ClockTest, ManualClockPacesSoundOneCallbackPerPeriodOnTheOutputsThread) {
  pp_stub::UseManualClock();
  const double start = pp_stub::ClockNow();
  Recorder recorder;
  pp::Audio audio(1, pp::AudioConfig(1, PP_AUDIOSAMPLERATE_44100, 4096), &Recorder::Callback,
                  &recorder);
  ASSERT_TRUE(audio.StartPlayback());
  EXPECT_EQ(recorder.Count(), 0u) << "callbacks run only as the clock moves";
  // 4096 frames at 44100 Hz is about 0.0929 s per buffer.
  const double period = 4096.0 / 44100.0;
  ASSERT_TRUE(pp_stub::AdvanceClock(1.0));
  // One buffer at the start and one per period that began within the second.
  const size_t after_one_second = size_t(std::floor(1.0 / period)) + 1;
  // floor(1.0 / 0.0929) is 10, so 11 callbacks after one second; after 1.5 s, floor(16.15) + 1
  // gives 17.
  ASSERT_EQ(recorder.Count(), after_one_second) << "AdvanceClock returns when they have run";
  ASSERT_TRUE(pp_stub::AdvanceClock(0.5));
  ASSERT_EQ(recorder.Count(), size_t(std::floor(1.5 / period)) + 1);
  std::lock_guard<std::mutex> hold(recorder.lock);
  for (size_t k = 0; k < recorder.readings.size(); ++k) {
    // Callback k sees the clock at start + k periods, so the output steps through each due time
    // instead of running them all at the final reading.
    EXPECT_NEAR(recorder.readings[k], start + double(k) * period, 1e-9) << k;
    EXPECT_NE(recorder.threads[k], std::this_thread::get_id()) << "on the sound thread";
    EXPECT_EQ(recorder.threads[k], recorder.threads[0]);
  }
  // Each callback adds 4096 * 4 bytes to what the speaker has received.
  EXPECT_EQ(pp_stub::SpeakerBytes().size(), recorder.readings.size() * 4096 * 4);
}

// Each sound callback starts work that goes to a worker thread, on to the
// main thread and back: on the stopped clock it all runs before the next
// callback, the main thread's part on the thread that advances the clock.
struct Relay {
  pp::MessageLoop worker;
  std::thread::id main_thread = std::this_thread::get_id();
  // Atomic because the sound thread, the worker thread and the main thread all read or change
  // them.
  std::atomic<int> callbacks{0}, finished{0}, out_of_turn{0}, off_main{0}, delayed{0};
  void Post(pp::MessageLoop loop, std::function<void()> work, int64_t delay_ms = 0) {
    loop.PostWork(pp_stub::MakeCallback([work](int32_t) { work(); }), delay_ms);
  }
  static void Callback(void* buffer, uint32_t size, void* user_data) {
    auto* self = static_cast<Relay*>(user_data);
    std::fill_n(static_cast<uint8_t*>(buffer), size, uint8_t(0));
    // The post-increment compares before counting this callback: finished lags only if the
    // previous callback's chain has not yet completed.
    if (self->finished != self->callbacks++) ++self->out_of_turn;
    self->Post(self->worker, [self] {
      self->Post(pp::MessageLoop::GetForMainThread(), [self] {
        if (std::this_thread::get_id() != self->main_thread) ++self->off_main;
        self->Post(self->worker, [self] { ++self->finished; });
      });
    });
    // Delayed work keeps real time and is not waited for.
    self->Post(
        self->worker, [self] { ++self->delayed; }, 60000);
  }
};

TEST_F(ClockTest, AdvancingWaitsForTheWorkEachSoundCallbackStarted) {
  pp_stub::UseManualClock();
  pp::SimpleThread worker(1);
  ASSERT_TRUE(worker.Start());
  Relay relay;
  relay.worker = worker.message_loop();
  bool other_ran = false;  // main-thread work no callback started waits its turn
  // Posted by the test, not by a callback, so AdvanceClock leaves it queued; only RunUntilIdle
  // below runs it.
  relay.Post(pp::MessageLoop::GetForMainThread(), [&] { other_ran = true; });
  pp::Audio audio(1, pp::AudioConfig(1, PP_AUDIOSAMPLERATE_44100, 441), &Relay::Callback,
                  &relay);  // 10 ms per buffer
  ASSERT_TRUE(audio.StartPlayback());
  // 441 frames at 44100 Hz is 10 ms, so 35 ms covers callbacks at 0, 10, 20 and 30 ms: four of
  // them.
  ASSERT_TRUE(pp_stub::AdvanceClock(0.035));
  EXPECT_EQ(relay.callbacks, 4);
  EXPECT_EQ(relay.finished, 4) << "AdvanceClock returns when all of it has run";
  EXPECT_EQ(relay.out_of_turn, 0) << "each callback after the work of the one before";
  EXPECT_EQ(relay.off_main, 0);
  // The 60 s delayed posts are not due on the stopped clock, and the advance does not wait for
  // them.
  EXPECT_EQ(relay.delayed, 0);
  EXPECT_FALSE(other_ran);
  pp_stub::RunUntilIdle();
  EXPECT_TRUE(other_ran);
  audio.StopPlayback();
}

// Work a sound callback posted to a loop that goes before running it (the
// loop of a thread never started, destroyed with its thread) is done: the
// clock's wait for it ends then, not at its limit.
struct Dropped {
  pp::MessageLoop loop;
  std::atomic<bool> posted{false}, ran{false};
  static void Callback(void* buffer, uint32_t size, void* user_data) {
    auto* self = static_cast<Dropped*>(user_data);
    std::fill_n(static_cast<uint8_t*>(buffer), size, uint8_t(0));
    self->loop.PostWork(pp_stub::MakeCallback([self](int32_t) { self->ran = true; }));
    self->posted = true;
  }
};

TEST_F(ClockTest, WorkDroppedWithItsLoopEndsTheWaitForIt) {
  pp_stub::UseManualClock();
  // Never started, so work posted to its loop cannot run; resetting the pointer destroys the
  // thread and that queued work.
  auto never_started = std::make_unique<pp::SimpleThread>(1);
  Dropped dropped;
  dropped.loop = never_started->message_loop();
  pp::Audio audio(1, pp::AudioConfig(1, PP_AUDIOSAMPLERATE_44100, 441), &Dropped::Callback,
                  &dropped);
  ASSERT_TRUE(audio.StartPlayback());
  // Waits until the callback has posted, then destroys the thread and its loop while AdvanceClock
  // is waiting on that work.
  std::thread destroyer([&] {
    while (!dropped.posted) std::this_thread::yield();
    never_started.reset();
  });
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(pp_stub::AdvanceClock(0.0));  // the callback at the start
  const auto waited = std::chrono::steady_clock::now() - start;
  destroyer.join();
  EXPECT_FALSE(dropped.ran);
  // A wait of five seconds or more is taken to mean the clock waited out its limit instead of
  // seeing the work go with its loop.
  EXPECT_LT(waited, std::chrono::seconds(5)) << "the wait ended at its limit, not with the loop";
  audio.StopPlayback();
}

TEST_F(ClockTest, StoppedOutputsSitOutAndResumeAtTheCurrentReading) {
  pp_stub::UseManualClock();
  Recorder recorder;
  pp::Audio audio(1, pp::AudioConfig(1, PP_AUDIOSAMPLERATE_44100, 441), &Recorder::Callback,
                  &recorder);  // 10 ms per buffer
  ASSERT_TRUE(audio.StartPlayback());
  ASSERT_TRUE(pp_stub::AdvanceClock(0.035));
  EXPECT_EQ(recorder.Count(), 4u);  // at 0, 10, 20 and 30 ms
  ASSERT_TRUE(audio.StopPlayback());
  // While playback is stopped the output takes no callbacks, however far the clock moves.
  ASSERT_TRUE(pp_stub::AdvanceClock(1.0));
  EXPECT_EQ(recorder.Count(), 4u);
  const double resumed_at = pp_stub::ClockNow();
  // Restarting schedules from the current reading: 15 ms then gives callbacks at 0 and 10 ms after
  // resumed_at, six in all.
  ASSERT_TRUE(audio.StartPlayback());
  ASSERT_TRUE(pp_stub::AdvanceClock(0.015));
  ASSERT_EQ(recorder.Count(), 6u);
  std::lock_guard<std::mutex> hold(recorder.lock);
  EXPECT_DOUBLE_EQ(recorder.readings[4], resumed_at);
}

TEST_F(ClockTest, UnfilledSoundBufferCarriesTheMarker) {
  // With this switch set the test drives buffers itself through PumpAudio.
  pp_stub::GetSwitches().manual_audio_pace = true;
  Recorder recorder;
  recorder.fill = false;
  pp::Audio audio(1, pp::AudioConfig(1, PP_AUDIOSAMPLERATE_44100, 64), &Recorder::Callback,
                  &recorder);
  ASSERT_TRUE(audio.StartPlayback());
  pp_stub::PumpAudio(1);
  // One 64-frame buffer gives 64 * 4 speaker bytes, each the output's kUnfilledByte because the
  // callback wrote nothing.
  EXPECT_EQ(pp_stub::SpeakerBytes(), std::vector<uint8_t>(64 * 4, pp::Audio::kUnfilledByte));
}

TEST_F(ClockTest, StoppingTheClockMidPlayTakesOverFromRealTime) {
  Recorder recorder;
  pp::Audio audio(1, pp::AudioConfig(1, PP_AUDIOSAMPLERATE_44100, 441), &Recorder::Callback,
                  &recorder);
  ASSERT_TRUE(audio.StartPlayback());
  // Without UseManualClock the output runs by itself; two callbacks show it is playing before the
  // clock stops.
  ASSERT_TRUE(pp_stub::RunUntil([&] { return recorder.Count() >= 2; }, 5000))
      << "real time paces the output by itself";
  pp_stub::UseManualClock();
  const size_t before = recorder.Count();
  // A zero advance runs the callback due at the frozen reading and waits for it.
  ASSERT_TRUE(pp_stub::AdvanceClock(0.0));
  // A callback may have begun just before the clock stopped; the one due
  // at the stopping reading has run on top of it.
  EXPECT_GE(recorder.Count(), before + 1);
  EXPECT_LE(recorder.Count(), before + 2);
}

}  // namespace
