#include "player/audio_device.h"

#include <algorithm>
#include <cstring>

#include "module/base_instance.h"
#include "module/timerx.h"
#include "ppapi/cpp/audio_config.h"

namespace {

constexpr uint32_t kRequestedFrames = 4096;
constexpr double kBytesPerSecond = 176400;  // 44100 Hz stereo 16-bit

}  // namespace

AudioDevice::AudioDevice() : ringBuffer(kRingBytes) {}

AudioDevice::~AudioDevice() {
  audioStream.StopPlayback();
  audioStream = pp::Audio();  // releasing the last copy joins the platform thread
}

void AudioDevice::Init() {
  const pp::InstanceHandle instance(BaseInstance::s_instance_);
  sampleFrameCount = pp::AudioConfig::RecommendSampleFrameCount(instance, PP_AUDIOSAMPLERATE_44100,
                                                                kRequestedFrames);
  audioStream =
      pp::Audio(instance, pp::AudioConfig(instance, PP_AUDIOSAMPLERATE_44100, sampleFrameCount),
                &AudioDevice::AudioCallbackHandler, this);
  audioStream.StartPlayback();
}

void AudioDevice::Stop() { audioStream.StopPlayback(); }

void AudioDevice::AudioCallbackHandler(void* buffer, uint32_t size, void* user_data) {
  static_cast<AudioDevice*>(user_data)->AudioCallback(buffer, size);
}

void AudioDevice::AudioCallback(void* buffer, uint32_t size) {
  // The buffer starts to sound now and sounds for its length.
  const double now = TimerX::ticks();
  // Only this thread moves the position.
  const uint64_t start = readPos.load(std::memory_order_relaxed);
  const uint64_t end = start + size;
  // Bytes are written before the mark moves past them, so all below the
  // mark read here are there. Only the ring's length below it is this
  // turn's sound; everything else is silence, never a turn played before.
  const uint64_t filled = fillMark.load(std::memory_order_acquire);
  const uint64_t ringStart = filled > uint64_t{kRingBytes} ? filled - kRingBytes : 0;
  const uint64_t from = std::clamp(ringStart, start, end);
  const uint64_t to = std::clamp(filled, from, end);
  auto* out = static_cast<uint8_t*>(buffer);
  std::memset(out, 0, static_cast<size_t>(from - start));
  ringBuffer.Read(from, out + (from - start), static_cast<int>(to - from));
  std::memset(out + (to - start), 0, static_cast<size_t>(end - to));
  {
    std::lock_guard<std::mutex> hold(nextBufferLock);
    readPos.store(end, std::memory_order_release);
    nextBuffer.position = end;
    nextBuffer.start = now + double(size) / kBytesPerSecond;
  }
  std::lock_guard<std::mutex> hold(observerLock);
  if (observer) observer->OnAudioDeviceReadPosChanged();
}

void AudioDevice::WriteAt(uint64_t position, const void* data, uint32_t size) {
  if (size == 0 || size > static_cast<uint32_t>(kRingBytes)) return;
  std::lock_guard<std::mutex> hold(writeLock);
  const uint64_t filled = fillMark.load(std::memory_order_relaxed);
  const uint64_t end = position + size;
  if (position > filled) {
    // What the gap's places hold is an older turn's sound: silence the part
    // of it that the ring keeps beside this write.
    const uint64_t ringStart = end > uint64_t{kRingBytes} ? end - kRingBytes : 0;
    const uint64_t gap = std::max(filled, ringStart);
    ringBuffer.Silence(gap, static_cast<int>(position - gap));
  }
  ringBuffer.Write(position, data, static_cast<int>(size));
  if (end > filled) fillMark.store(end, std::memory_order_release);
}

void AudioDevice::Silence() {
  std::lock_guard<std::mutex> hold(writeLock);
  fillMark.store(0, std::memory_order_release);
  ringBuffer.Silence();
}

AudioDevice::NextBuffer AudioDevice::next_buffer() const {
  std::lock_guard<std::mutex> hold(nextBufferLock);
  return nextBuffer;
}

void AudioDevice::SetObserver(AudioDeviceObserverInterface* new_observer) {
  std::lock_guard<std::mutex> hold(observerLock);
  observer = new_observer;
}
