// Sample conversions and fades of float sound held as one array per channel.
#ifndef RECORDING_SRC_AUDIO_UTILS_H_
#define RECORDING_SRC_AUDIO_UTILS_H_

#include <vector>

class AudioUtils {
 public:
  // out = s * (1 / 32767) in double precision: -32768 gives -1.000030517578125.
  static void PCMToFloat_Mono_16(const short* in, float* out, int frames);
  // Interleaved left, right pairs into two channels.
  static void PCMToFloat_Stereo_16(const short* in, float* left, float* right, int frames);

  // Ramps over the first `frames` samples of every channel: up from 0 to
  // full, or down from full to 0, in steps of 1 / (frames - 1). Fewer than
  // two frames have no ramp and are left alone.
  static void FadeIn(std::vector<float*> channels, int frames);
  static void FadeOut(std::vector<float*> channels, int frames);

  static std::vector<float*> OffsetChannelPtrs(const std::vector<float*>& channels, int offset);
};

#endif  // RECORDING_SRC_AUDIO_UTILS_H_
