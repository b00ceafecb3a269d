#include "player/audio_device.h"

#include <atomic>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pp_stub/browser.h"

namespace {

std::vector<uint8_t> Counting(size_t size, uint8_t start = 0) {
  std::vector<uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), start);
  return bytes;
}

std::vector<uint8_t> ReadAll(CircularBuffer& ring, uint64_t position) {
  std::vector<uint8_t> bytes(static_cast<size_t>(ring.buffer_size()));
  ring.Read(position, bytes.data(), ring.buffer_size());
  return bytes;
}

TEST(CircularBufferTest, AddressesAbsolutePositionsModuloItsSize) {
  CircularBuffer ring(AudioDevice::kRingBytes);
  ASSERT_EQ(ring.buffer_size(), 176400);
  EXPECT_EQ(ReadAll(ring, 0), std::vector<uint8_t>(176400, 0)) << "made silent";

  // A whole-ring write at any position replaces everything, rotated so that
  // the byte written first sits at that position.
  const std::vector<uint8_t> pattern = Counting(176400, 7);
  ring.Write(1000000, pattern.data(), 176400);
  EXPECT_EQ(ReadAll(ring, 1000000), pattern);
  EXPECT_EQ(ReadAll(ring, 1000000 - 176400 * 5), pattern) << "a second is a whole turn";
  uint8_t at[1];
  ring.Read(118000, at, 1);  // 1,000,000 mod 176,400
  EXPECT_EQ(at[0], pattern[0]);

  // Four bytes at the last index: the last byte, then the first three.
  ring.Write(0, pattern.data(), 176400);
  uint8_t wrap[4];
  ring.Read(176399, wrap, 4);
  EXPECT_EQ(std::vector<uint8_t>(wrap, wrap + 4),
            (std::vector<uint8_t>{pattern[176399], pattern[0], pattern[1], pattern[2]}));
  const CircularBuffer::Pieces pieces = ring.buffer_position(176399, 4);
  EXPECT_EQ(pieces.offset, 176399);
  EXPECT_EQ(pieces.first, 1);
  EXPECT_EQ(pieces.second, 3);

  ring.Silence();
  EXPECT_EQ(ReadAll(ring, 12345), std::vector<uint8_t>(176400, 0));
}

// An observer that counts its notifications.
class Counter : public AudioDeviceObserverInterface {
 public:
  void OnAudioDeviceReadPosChanged() override { ++calls; }
  std::atomic<int> calls{0};
};

class AudioDeviceTest : public ::testing::Test {
 protected:
  pp_stub::MainThreadScope main_thread_;
};

TEST_F(AudioDeviceTest, RefusesAWriteLargerThanTheRing) {
  AudioDevice device;
  const std::vector<uint8_t> ones(176401, 1);
  device.WriteAt(0, ones.data(), 176401);
  EXPECT_EQ(ReadAll(device.ring_buffer(), 0), std::vector<uint8_t>(176400, 0));
  device.WriteAt(5, ones.data(), 176400);
  EXPECT_EQ(ReadAll(device.ring_buffer(), 0), std::vector<uint8_t>(176400, 1));
}

TEST_F(AudioDeviceTest, EachPlatformBufferPlaysTheRingAtTheReadPosition) {
  struct Case {
    uint32_t frames;  // per platform buffer
  };
  for (const Case& c : {Case{4096}, Case{1000}, Case{32768}}) {
    SCOPED_TRACE(c.frames);
    pp_stub::GetSwitches().manual_audio_pace = true;
    pp_stub::GetSwitches().frames_per_buffer = c.frames;
    pp_stub::ClearSpeaker();
    AudioDevice device;
    Counter counter;
    device.SetObserver(&counter);
    const std::vector<uint8_t> pattern = Counting(176400, 3);
    device.WriteAt(0, pattern.data(), 176400);
    device.Init();
    EXPECT_EQ(device.sample_frame_count(), c.frames);
    pp_stub::PumpAudio(3);
    const uint64_t played = 3ull * c.frames * 4;
    EXPECT_EQ(device.read_position(), played);
    EXPECT_EQ(counter.calls, 3);
    const std::vector<uint8_t> speaker = pp_stub::SpeakerBytes();
    ASSERT_EQ(speaker.size(), played);
    for (uint64_t i = 0; i < played; i += 997) ASSERT_EQ(speaker[i], pattern[i % 176400]) << i;
    device.SetObserver(nullptr);
  }
}

TEST_F(AudioDeviceTest, ABufferLargerThanTheRingIsFilledTurnByTurn) {
  AudioDevice device;
  const std::vector<uint8_t> pattern = Counting(176400, 9);
  device.WriteAt(0, pattern.data(), 176400);
  std::vector<uint8_t> buffer(400000, 0xEE);
  device.AudioCallback(buffer.data(), 400000);
  EXPECT_EQ(device.read_position(), 400000u);
  for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], pattern[i % 176400]) << i;
}

TEST_F(AudioDeviceTest, WithoutSoundOutputNothingCallsBack) {
  pp_stub::GetSwitches().no_audio = true;
  AudioDevice device;
  Counter counter;
  device.SetObserver(&counter);
  device.Init();
  pp_stub::PumpAudio(2);
  pp_stub::RunFor(50);
  EXPECT_EQ(counter.calls, 0);
  EXPECT_EQ(device.read_position(), 0u);
}

TEST_F(AudioDeviceTest, AnObserverWithdrawnIsNeverCalledAgain) {
  // The platform thread calls back on its own clock here; the observer goes
  // away right after it is withdrawn (a use after free would show under
  // AddressSanitizer, a race under ThreadSanitizer).
  pp_stub::GetSwitches().frames_per_buffer = 64;
  AudioDevice device;
  device.Init();
  for (int round = 0; round < 20; ++round) {
    auto counter = std::make_unique<Counter>();
    device.SetObserver(counter.get());
    while (counter->calls < 2) std::this_thread::yield();
    device.SetObserver(nullptr);
    counter.reset();
    const std::vector<uint8_t> bytes = Counting(64);
    device.WriteAt(device.read_position(), bytes.data(), 64);
  }
  device.Stop();
  const uint64_t stopped = device.read_position();
  pp_stub::RunFor(30);
  EXPECT_EQ(device.read_position(), stopped) << "no callback after Stop";
}

}  // namespace
