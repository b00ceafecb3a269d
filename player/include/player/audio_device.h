// The player's sound output: one platform audio stream at 44100 Hz stereo
// 16-bit, fed from a one-second ring of bytes at an ever-growing absolute
// read position. After each platform buffer the observer (the playback
// clock) is told that the position moved, so that it can refill the ring
// ahead of it. The output never stops on its own, and it never plays a byte
// twice: the ring remembers how far it was filled, and whatever lies beyond
// that (the refill fell behind, or nothing was written since a silencing)
// plays as silence.
#ifndef PLAYER_AUDIO_DEVICE_H_
#define PLAYER_AUDIO_DEVICE_H_

#include <stdint.h>

#include <atomic>
#include <limits>
#include <mutex>

#include "player/circular_buffer.h"
#include "ppapi/cpp/audio.h"

class AudioDeviceObserverInterface {
 public:
  // Called on the platform's audio thread after every buffer; must only
  // post work.
  virtual void OnAudioDeviceReadPosChanged() = 0;

 protected:
  ~AudioDeviceObserverInterface() = default;
};

class AudioDevice {
 public:
  // One second of 44100 Hz stereo 16-bit sound.
  static constexpr int kRingBytes = 176400;

  AudioDevice();
  // Stops and releases the platform stream before the ring goes, so no
  // callback reads freed memory.
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // Opens and starts the platform stream with the frame count the platform
  // recommends for 4096. Reports nothing: without sound output there are
  // simply no callbacks.
  void Init();
  // Stops the callbacks; returns once none is running.
  void Stop();

  static void AudioCallbackHandler(void* buffer, uint32_t size, void* user_data);
  // Fills one platform buffer from the ring at the read position (silence
  // past the fill mark), advances the position and notifies the observer.
  // Waits for no writer: it takes only the ring's own copy lock (held for
  // one copy at most), the next buffer's lock (two stores) and the observer
  // lock around the notification.
  void AudioCallback(void* buffer, uint32_t size);

  // Writes into the ring at an absolute position, at most a ring's length
  // ahead of the read position, and moves the fill mark to its end when
  // that is further. The bytes between the fill mark and a write that
  // starts beyond it are silenced. A write larger than the ring is refused
  // and writes nothing.
  void WriteAt(uint64_t position, const void* data, uint32_t size);
  // Nothing written so far plays any more: silence until the next write.
  void Silence();

  // The bytes played since the start, read whole.
  uint64_t read_position() const { return readPos.load(std::memory_order_acquire); }

  // Where the next platform buffer starts: its first byte (the read
  // position) and the browser clock reading (TimerX::ticks) at which it
  // starts to sound, one buffer's length after the last buffer began; minus
  // infinity before the first buffer.
  struct NextBuffer {
    uint64_t position = 0;
    double start = -std::numeric_limits<double>::infinity();
  };
  NextBuffer next_buffer() const;
  CircularBuffer& ring_buffer() { return ringBuffer; }
  // Sets the observer for the callbacks from now on; when it returns, no
  // callback is still inside the previous observer.
  void SetObserver(AudioDeviceObserverInterface* observer);

  uint32_t sample_frame_count() const { return sampleFrameCount; }

 private:
  uint32_t sampleFrameCount = 0;
  pp::Audio audioStream;
  std::atomic<uint64_t> readPos{0};
  // The read position with the time it sounds, kept together (the callback
  // holds the lock for two stores).
  mutable std::mutex nextBufferLock;
  NextBuffer nextBuffer;
  // The absolute position after the last byte written: the ring holds the
  // sound for the positions of the ring's length below it, and nothing
  // beyond it. 0 after a silencing.
  std::atomic<uint64_t> fillMark{0};
  // Serialises the writers (the callback never takes it).
  std::mutex writeLock;
  CircularBuffer ringBuffer;
  // Held around each notification, so that SetObserver can wait one out.
  std::mutex observerLock;
  AudioDeviceObserverInterface* observer = nullptr;
};

#endif  // PLAYER_AUDIO_DEVICE_H_
