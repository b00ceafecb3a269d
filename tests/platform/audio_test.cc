/*
 * Tests the stubbed audio output. It covers frame-count recommendations and browser switches,
 * playback paced by hand with pp_stub::PumpAudio, the speaker's record of played bytes, and that
 * StopPlayback and release wait for a running callback. It also covers an output released from
 * inside its own callback. Listener counts callbacks, stamps each buffer with its call number and
 * flags whether a callback is in progress.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pp_stub/browser.h"
#include "ppapi/cpp/audio.h"
#include "ppapi/cpp/audio_config.h"

namespace {

struct Listener {
  std::atomic<int> calls{0};
  std::atomic<bool> inside{false};
  std::atomic<uint32_t> last_size{0};
  int sleep_ms = 0;
  // Runs on the audio thread. It fills every 16-bit sample with the 1-based call number, so buffer
  // n holds the value n, then optionally sleeps, records the size and counts the call before
  // clearing inside.
  static void Callback(void* buffer, uint32_t size, void* user_data) {
    auto* self = static_cast<Listener*>(user_data);
    self->inside = true;
    auto* samples = static_cast<int16_t*>(buffer);
    for (uint32_t i = 0; i < size / 2; ++i) samples[i] = static_cast<int16_t>(self->calls + 1);
    if (self->sleep_ms) std::this_thread::sleep_for(std::chrono::milliseconds(self->sleep_ms));
    self->last_size = size;
    ++self->calls;
    self->inside = false;
  }
};

class AudioTest : public ::testing::Test {
 protected:
  // Each test runs with a pp_stub::MainThreadScope alive for its whole length.
  pp_stub::MainThreadScope main_thread_;
};

TEST_F(AudioTest, RecommendedFrameCountFollowsTheBrowserSetting) {
  // The request is kept within bounds: 10 is raised to 64 and 1 << 20 is capped at 32768. A
  // frames_per_buffer switch replaces the request, and a count of zero gives a null config.
  EXPECT_EQ(pp::AudioConfig::RecommendSampleFrameCount(1, PP_AUDIOSAMPLERATE_44100, 4096), 4096u);
  EXPECT_EQ(pp::AudioConfig::RecommendSampleFrameCount(1, PP_AUDIOSAMPLERATE_44100, 10), 64u);
  EXPECT_EQ(pp::AudioConfig::RecommendSampleFrameCount(1, PP_AUDIOSAMPLERATE_44100, 1u << 20),
            32768u);
  pp_stub::GetSwitches().frames_per_buffer = 2048;
  EXPECT_EQ(pp::AudioConfig::RecommendSampleFrameCount(1, PP_AUDIOSAMPLERATE_44100, 4096), 2048u);
  EXPECT_TRUE(pp::AudioConfig(1, PP_AUDIOSAMPLERATE_44100, 0).is_null());
  EXPECT_FALSE(pp::AudioConfig(1, PP_AUDIOSAMPLERATE_44100, 2048).is_null());
}

TEST_F(AudioTest, ManualPaceRunsOneCallbackPerBufferAndTheSpeakerKeepsIt) {
  // With manual pace, callbacks run only when PumpAudio asks for them, one per buffer.
  pp_stub::GetSwitches().manual_audio_pace = true;
  Listener listener;
  pp::Audio audio(1, pp::AudioConfig(1, PP_AUDIOSAMPLERATE_44100, 256), &Listener::Callback,
                  &listener);
  ASSERT_FALSE(audio.is_null());
  pp_stub::PumpAudio(3);
  EXPECT_EQ(listener.calls, 0) << "nothing plays before StartPlayback";
  ASSERT_TRUE(audio.StartPlayback());
  pp_stub::PumpAudio(3);
  EXPECT_EQ(listener.calls, 3);
  // 256 frames give 1024 bytes, four bytes per frame.
  EXPECT_EQ(listener.last_size, 256u * 4);
  std::vector<uint8_t> played = pp_stub::SpeakerBytes();
  ASSERT_EQ(played.size(), 3u * 256 * 4);
  EXPECT_EQ(reinterpret_cast<const int16_t*>(played.data())[0], 1);
  // The first sample comes from call 1 and the last from call 3, so the speaker kept the buffers
  // in order.
  EXPECT_EQ(reinterpret_cast<const int16_t*>(played.data())[played.size() / 2 - 1], 3);
  audio.StopPlayback();
  pp_stub::PumpAudio(2);
  EXPECT_EQ(listener.calls, 3);
  ASSERT_TRUE(audio.StartPlayback());
  pp_stub::PumpAudio(2);
  EXPECT_EQ(listener.calls, 5) << "a resumed output still runs once per buffer";
}

TEST_F(AudioTest, ASpeakerToldNotToKeepSoundKeepsNoneButStillPlays) {
  pp_stub::GetSwitches().manual_audio_pace = true;
  Listener listener;
  pp::Audio audio(1, pp::AudioConfig(1, PP_AUDIOSAMPLERATE_44100, 256), &Listener::Callback,
                  &listener);
  ASSERT_TRUE(audio.StartPlayback());
  pp_stub::PumpAudio(2);
  ASSERT_EQ(pp_stub::SpeakerBytes().size(), 2u * 256 * 4);
  pp_stub::KeepSpeakerSound(false);
  // Turning keeping off discards what the speaker held. The 2 earlier calls plus 3 more make 5.
  EXPECT_TRUE(pp_stub::SpeakerBytes().empty()) << "what was kept is let go";
  pp_stub::PumpAudio(3);
  EXPECT_EQ(listener.calls, 5) << "the output plays on";
  EXPECT_TRUE(pp_stub::SpeakerBytes().empty());
  pp_stub::KeepSpeakerSound(true);
  pp_stub::PumpAudio(1);
  EXPECT_EQ(pp_stub::SpeakerBytes().size(), 256u * 4) << "kept again from then on";
  audio.StopPlayback();
}

TEST_F(AudioTest, StopWaitsForTheCallbackInProgressAndReleaseJoins) {
  Listener listener;
  // Each callback sleeps 20 ms, which leaves time for StopPlayback to be called while one is
  // running.
  listener.sleep_ms = 20;
  {
    pp::Audio audio(1, pp::AudioConfig(1, PP_AUDIOSAMPLERATE_44100, 64), &Listener::Callback,
                    &listener);
    ASSERT_TRUE(audio.StartPlayback());
    while (!listener.inside) std::this_thread::yield();
    // StopPlayback must block until the running callback returns, so inside is already false when
    // it comes back.
    ASSERT_TRUE(audio.StopPlayback());
    EXPECT_FALSE(listener.inside) << "StopPlayback returned during a callback";
    const int calls = listener.calls;
    // 30 ms is longer than one callback's sleep, so a callback started after the stop would show
    // up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(listener.calls, calls) << "no callback after StopPlayback";
    // Playing again and waiting for a new call leaves the thread running at the end of the scope,
    // so the destructor must join it.
    ASSERT_TRUE(audio.StartPlayback());
    while (listener.calls == calls) std::this_thread::yield();
  }
  EXPECT_FALSE(listener.inside) << "releasing the output joined its thread";
}

// A callback that drops the last copy of its own output.
struct SelfReleasing {
  pp::Audio audio;
  std::atomic<bool> may_release{false};
  static void Callback(void* buffer, uint32_t size, void* user_data) {
    auto* self = static_cast<SelfReleasing*>(user_data);
    while (!self->may_release) std::this_thread::yield();
    // Assigning a null output drops the last reference while this callback is still running on the
    // output's thread.
    self->audio = pp::Audio();
    std::memset(buffer, 7, size);
  }
};

// Whatever runs after the callback returns must not touch the released output.
class AudioLifetimeTest : public AudioTest {};

TEST_F(AudioLifetimeTest, OutputReleasedInsideItsCallbackStillDeliversThatBuffer) {
  SelfReleasing holder;
  holder.audio = pp::Audio(1, pp::AudioConfig(1, PP_AUDIOSAMPLERATE_44100, 64),
                           &SelfReleasing::Callback, &holder);
  ASSERT_TRUE(holder.audio.StartPlayback());
  holder.may_release = true;  // the callback now holds the last reference
  std::vector<uint8_t> played;
  while ((played = pp_stub::SpeakerBytes()).empty()) std::this_thread::yield();
  // The buffer filled after the release still reaches the speaker in full.
  EXPECT_EQ(played, std::vector<uint8_t>(64 * 4, 7));
}

TEST_F(AudioTest, NoAudioSwitchGivesANullOutput) {
  // The no_audio switch makes construction give a null output whose start and stop both report
  // false.
  pp_stub::GetSwitches().no_audio = true;
  Listener listener;
  pp::Audio audio(1, pp::AudioConfig(1, PP_AUDIOSAMPLERATE_44100, 256), &Listener::Callback,
                  &listener);
  EXPECT_TRUE(audio.is_null());
  EXPECT_FALSE(audio.StartPlayback());
  EXPECT_FALSE(audio.StopPlayback());
}

}  // namespace
