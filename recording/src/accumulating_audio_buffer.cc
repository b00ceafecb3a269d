/*
 * Implements the fixed-capacity float accumulator. The constructor allocates every channel's
 * zeroed array once, and those pointers never change afterwards, so callers can read channelData
 * directly. The Add methods convert or fill into the free tail that starts at frameCount, then
 * advance frameCount. RemoveFrames and Reset keep every sample past frameCount silent.
 */
#include "accumulating_audio_buffer.h"

#include <algorithm>

#include "audio_utils.h"

AccumulatingAudioBuffer::AccumulatingAudioBuffer(int capacity, int channelCount)
    : capacity(std::max(capacity, 0)), channelCount(channelCount) {
  for (int c = 0; c < channelCount; ++c) {
    // this->capacity is the clamped member; the parameter of the same name could be negative, and
    // new float[] of a negative size would fail.
    storage_.emplace_back(new float[this->capacity]());
    channelData.push_back(storage_.back().get());
  }
}

int AccumulatingAudioBuffer::AddPCMSamples_16(const short* samples, int frames) {
  return AddPCMSamples_16(samples, frames, channelCount);
}

int AccumulatingAudioBuffer::AddPCMSamples_16(const short* samples, int frames,
                                              int sourceChannels) {
  // Only the free space is taken: with capacity 1024, frameCount 1000 and 128 frames offered, n is
  // 24 and 24 is returned, so the caller keeps the other 104. A full buffer, or zero or negative
  // frames, takes nothing.
  const int n = std::min(frames, free_frames());
  if (n <= 0) return 0;
  if (sourceChannels == channelCount && channelCount == 1) {
    AudioUtils::PCMToFloat_Mono_16(samples, channelData[0] + frameCount, n);
  } else if (sourceChannels == channelCount && channelCount == 2) {
    AudioUtils::PCMToFloat_Stereo_16(samples, channelData[0] + frameCount,
                                     channelData[1] + frameCount, n);
  } else if (sourceChannels == 1 && channelCount == 2) {
    AudioUtils::PCMToFloat_Mono_16(samples, channelData[0] + frameCount, n);
    std::copy(channelData[0] + frameCount, channelData[0] + frameCount + n,
              channelData[1] + frameCount);
  } else if (sourceChannels == 2 && channelCount == 1) {
    float* out = channelData[0] + frameCount;
    for (int i = 0; i < n; ++i) {
      // The sum is made in int, so it cannot wrap: 32767 + 32767 = 65534, and halving gives 32767.
      // Division truncates toward zero, so 1 + -2 gives 0.
      const short mixed = static_cast<short>((samples[2 * i] + samples[2 * i + 1]) / 2);
      AudioUtils::PCMToFloat_Mono_16(&mixed, out + i, 1);
    }
  } else {
    // Any other pairing, such as a channel count of 3, appends nothing and leaves frameCount as it
    // was.
    return 0;
  }
  frameCount += n;
  return n;
}

int AccumulatingAudioBuffer::AddSilence(int frames) {
  const int n = std::min(frames, free_frames());
  if (n <= 0) return 0;
  for (float* channel : channelData)
    std::fill(channel + frameCount, channel + frameCount + n, 0.0f);
  frameCount += n;
  return n;
}

void AccumulatingAudioBuffer::RemoveFrames(int at, int count) {
  // Out-of-range arguments are clamped, not refused: at 5 and count 10 with frameCount 8 removes
  // frames 5 to 7, that is 3 frames.
  at = std::clamp(at, 0, frameCount);
  count = std::clamp(count, 0, frameCount - at);
  if (count == 0) return;
  for (float* channel : channelData) {
    std::copy(channel + at + count, channel + frameCount, channel + at);
    // What lies past the frames stays silent, as Reset leaves it.
    std::fill(channel + frameCount - count, channel + frameCount, 0.0f);
  }
  frameCount -= count;
}

void AccumulatingAudioBuffer::Reset() {
  // The whole capacity is zeroed, not only the used frames, so later appends and readers never
  // meet stale sound.
  for (float* channel : channelData) std::fill(channel, channel + capacity, 0.0f);
  frameCount = 0;
}
