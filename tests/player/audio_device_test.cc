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
    // What was written plays once; past it, silence.
    for (uint64_t i = 0; i < played; i += 997)
      ASSERT_EQ(speaker[i], i < 176400 ? pattern[i] : 0) << i;
    device.SetObserver(nullptr);
  }
}

// Bytes none of which is 0, so that silence shows.
std::vector<uint8_t> Sounding(size_t size, int seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(1 + (i * 7 + seed) % 255);
  return bytes;
}

// Plays `size` bytes, as one platform buffer.
std::vector<uint8_t> Play(AudioDevice& device, size_t size) {
  std::vector<uint8_t> buffer(size, 0xEE);
  device.AudioCallback(buffer.data(), static_cast<uint32_t>(size));
  return buffer;
}

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> joined;
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// The device plays each byte written once, at its own position, and
// silence wherever nothing was written since the ring's place was played,
// although the place still holds what it played then.
TEST_F(AudioDeviceTest, WhatWasPlayedIsNeverPlayedAgain) {
  AudioDevice device;
  const std::vector<uint8_t> second = Sounding(176400, 0);
  device.WriteAt(0, second.data(), 176400);
  EXPECT_EQ(Play(device, 100000), std::vector<uint8_t>(second.begin(), second.begin() + 100000));
  // A buffer that runs past what was written: the rest, then silence, also
  // in a buffer larger than the ring.
  EXPECT_EQ(Play(device, 400000),
            Joined({std::vector<uint8_t>(second.begin() + 100000, second.end()),
                    std::vector<uint8_t>(400000 - 76400, 0)}));
  EXPECT_EQ(Play(device, 176400), std::vector<uint8_t>(176400, 0)) << "nothing new: silence";

  // A write ahead of the fill mark: the gap before it is silent.
  const uint64_t at = device.read_position();  // 676,400
  const std::vector<uint8_t> chunk = Sounding(17648, 3);
  device.WriteAt(at + 4000, chunk.data(), 17648);
  EXPECT_EQ(Play(device, 4000 + 17648 + 1000),
            Joined({std::vector<uint8_t>(4000, 0), chunk, std::vector<uint8_t>(1000, 0)}));

  // Written again after it was played once: the new bytes play.
  device.WriteAt(device.read_position(), second.data(), 176400);
  EXPECT_EQ(Play(device, 176400), second);

  // Silenced before it plays: nothing written so far sounds.
  device.WriteAt(device.read_position(), chunk.data(), 17648);
  device.Silence();
  EXPECT_EQ(Play(device, 17648), std::vector<uint8_t>(17648, 0));
  // After a silencing, a write ahead leaves silence before it, not the
  // older turns the ring's places held.
  device.WriteAt(device.read_position() + 17648, chunk.data(), 17648);
  EXPECT_EQ(Play(device, 2 * 17648), Joined({std::vector<uint8_t>(17648, 0), chunk}));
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
