// Collects a track's interleaved 16-bit sound as float channels of a fixed
// capacity, so that a full block can be handed to the audio writer without a
// copy.
#ifndef RECORDING_SRC_ACCUMULATING_AUDIO_BUFFER_H_
#define RECORDING_SRC_ACCUMULATING_AUDIO_BUFFER_H_

#include <stdint.h>

#include <memory>
#include <vector>

class AccumulatingAudioBuffer {
 public:
  // Silent and empty; channelCount 1 or 2 takes sound, any other none.
  AccumulatingAudioBuffer(int capacity, int channelCount);
  AccumulatingAudioBuffer(const AccumulatingAudioBuffer&) = delete;
  AccumulatingAudioBuffer& operator=(const AccumulatingAudioBuffer&) = delete;

  // Appends up to the free space of interleaved frames of this buffer's
  // channel count; returns the frames taken.
  int AddPCMSamples_16(const short* samples, int frames);
  // The same for frames of `sourceChannels` (1 or 2) interleaved channels:
  // mono is copied to both channels of a stereo buffer, stereo averaged into
  // a mono one. Another source channel count takes nothing.
  int AddPCMSamples_16(const short* samples, int frames, int sourceChannels);
  // Appends up to the free space of silence; returns the frames taken.
  int AddSilence(int frames);
  // Takes frames [at, at + count) out; the frames after them move up.
  void RemoveFrames(int at, int count);
  // Every sample back to silence, no frames.
  void Reset();

  int free_frames() const { return capacity - frameCount; }

  std::vector<float*> channelData;  // capacity floats each
  int32_t capacity;
  int32_t frameCount = 0;
  int32_t channelCount;

 private:
  std::vector<std::unique_ptr<float[]>> storage_;
};

#endif  // RECORDING_SRC_ACCUMULATING_AUDIO_BUFFER_H_
