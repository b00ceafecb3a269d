/*
 * Converts 16-bit PCM to float channels, applies linear fades, and offsets channel pointers in
 * place.
 */
#include "audio_utils.h"

#include <stddef.h>

namespace {

// With this scale 32767 maps to exactly 1.0.
constexpr double kShortToFloat = 1.0 / 32767;

}  // namespace

void AudioUtils::PCMToFloat_Mono_16(const short* in, float* out, int frames) {
  for (int i = 0; i < frames; ++i) out[i] = static_cast<float>(in[i] * kShortToFloat);
}

void AudioUtils::PCMToFloat_Stereo_16(const short* in, float* left, float* right, int frames) {
  for (int i = 0; i < frames; ++i) {
    left[i] = static_cast<float>(in[2 * i] * kShortToFloat);
    right[i] = static_cast<float>(in[2 * i + 1] * kShortToFloat);
  }
}

void AudioUtils::FadeIn(std::vector<float*> channels, int frames) {
  if (frames < 2) return;
  // Example: frames 5 gives step 0.25 and gains 0, 0.25, 0.5, 0.75 and 1, so the ramp reaches its
  // end value exactly on the last sample.
  const float step = 1.0f / static_cast<float>(frames - 1);
  for (int i = 0; i < frames; ++i) {
    const float gain = static_cast<float>(i) * step;
    for (float* channel : channels) channel[i] *= gain;
  }
}

void AudioUtils::FadeOut(std::vector<float*> channels, int frames) {
  if (frames < 2) return;
  const float step = 1.0f / static_cast<float>(frames - 1);
  for (int i = 0; i < frames; ++i) {
    const float gain = 1.0f - static_cast<float>(i) * step;
    for (float* channel : channels) channel[i] *= gain;
  }
}

// Every pointer moves by the same offset, so later frames can be addressed without a copy; the
// caller must keep the offset within each array.
std::vector<float*> AudioUtils::OffsetChannelPtrs(const std::vector<float*>& channels, int offset) {
  std::vector<float*> moved;
  moved.reserve(channels.size());
  for (float* channel : channels) moved.push_back(channel + offset);
  return moved;
}
