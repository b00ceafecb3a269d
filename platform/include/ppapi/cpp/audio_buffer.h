// A block of interleaved signed 16-bit sound delivered by a media stream
// audio track, with its timestamp in seconds. GetNumberOfSamples counts the
// samples of all channels. Copies share the buffer; give it back to its
// track with RecycleBuffer.
#ifndef PPAPI_CPP_AUDIO_BUFFER_H_
#define PPAPI_CPP_AUDIO_BUFFER_H_

#include <stdint.h>

#include "ppapi/c/pp_time.h"
#include "ppapi/c/ppb_audio_buffer.h"
#include "ppapi/cpp/resource.h"

namespace pp {

class AudioBuffer : public Resource {
 public:
  AudioBuffer() = default;
  explicit AudioBuffer(const Resource& resource);

  PP_TimeDelta GetTimestamp() const;
  void SetTimestamp(PP_TimeDelta timestamp);
  PP_AudioBuffer_SampleRate GetSampleRate() const;
  PP_AudioBuffer_SampleSize GetSampleSize() const;
  uint32_t GetNumberOfChannels() const;
  uint32_t GetNumberOfSamples() const;
  void* GetDataBuffer();
  uint32_t GetDataBufferSize() const;
};

}  // namespace pp

#endif  // PPAPI_CPP_AUDIO_BUFFER_H_
