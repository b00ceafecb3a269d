// The sound output's configuration: 16-bit stereo at a sample rate, with a
// number of sample frames per callback.
#ifndef PPAPI_CPP_AUDIO_CONFIG_H_
#define PPAPI_CPP_AUDIO_CONFIG_H_

#include <stdint.h>

#include "ppapi/c/ppb_audio_config.h"
#include "ppapi/cpp/instance_handle.h"

namespace pp {

class AudioConfig {
 public:
  AudioConfig() = default;
  AudioConfig(const InstanceHandle& instance, PP_AudioSampleRate sample_rate,
              uint32_t sample_frame_count);

  // The frame count the platform will use for a request of `requested`
  // frames: the browser's setting, or the request clamped to the platform's
  // range.
  static uint32_t RecommendSampleFrameCount(const InstanceHandle& instance,
                                            PP_AudioSampleRate sample_rate, uint32_t requested);
  static PP_AudioSampleRate RecommendSampleRate(const InstanceHandle& instance);

  PP_AudioSampleRate sample_rate() const { return sample_rate_; }
  uint32_t sample_frame_count() const { return sample_frame_count_; }
  // True for a configuration the platform refused (no rate or no frames).
  bool is_null() const {
    return sample_rate_ == PP_AUDIOSAMPLERATE_NONE || sample_frame_count_ == 0;
  }

 private:
  PP_AudioSampleRate sample_rate_ = PP_AUDIOSAMPLERATE_NONE;
  uint32_t sample_frame_count_ = 0;
};

}  // namespace pp

#endif  // PPAPI_CPP_AUDIO_CONFIG_H_
