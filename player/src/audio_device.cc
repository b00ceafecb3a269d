#include "player/audio_device.h"

#include <algorithm>

#include "module/base_instance.h"
#include "ppapi/cpp/audio_config.h"

namespace {

constexpr uint32_t kRequestedFrames = 4096;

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
  // Only this thread moves the position.
  const uint64_t start = readPos.load(std::memory_order_relaxed);
  auto* out = static_cast<uint8_t*>(buffer);
  // A platform buffer larger than the ring is filled in ring-sized pieces.
  for (uint32_t done = 0; done < size;) {
    const uint32_t piece = std::min<uint32_t>(size - done, kRingBytes);
    ringBuffer.Read(start + done, out + done, static_cast<int>(piece));
    done += piece;
  }
  readPos.store(start + size, std::memory_order_release);
  std::lock_guard<std::mutex> hold(observerLock);
  if (observer) observer->OnAudioDeviceReadPosChanged();
}

void AudioDevice::WriteAt(uint64_t position, const void* data, uint32_t size) {
  if (size > static_cast<uint32_t>(kRingBytes)) return;
  ringBuffer.Write(position, data, static_cast<int>(size));
}

void AudioDevice::SetObserver(AudioDeviceObserverInterface* new_observer) {
  std::lock_guard<std::mutex> hold(observerLock);
  observer = new_observer;
}
