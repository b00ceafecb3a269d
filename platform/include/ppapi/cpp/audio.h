// The sound output. Once started, a platform thread calls the callback once
// per buffer of sample_frame_count() stereo 16-bit frames, paced by the
// browser clock (see pp_stub/browser.h). Before each call the buffer is
// filled with the marker byte kUnfilledByte, so a callback that leaves it
// unfilled is heard. StopPlayback returns only after a callback in progress
// has returned; releasing the last copy stops and joins the thread.
#ifndef PPAPI_CPP_AUDIO_H_
#define PPAPI_CPP_AUDIO_H_

#include <stdint.h>

#include "ppapi/c/ppb_audio.h"
#include "ppapi/cpp/audio_config.h"
#include "ppapi/cpp/instance_handle.h"
#include "ppapi/cpp/resource.h"

namespace pp {

class Audio : public Resource {
 public:
  static constexpr uint8_t kUnfilledByte = 0xA5;

  Audio() = default;
  // Null when the configuration is null or the browser has no sound output.
  Audio(const InstanceHandle& instance, const AudioConfig& config, PPB_Audio_Callback callback,
        void* user_data);

  // Starts or resumes the callbacks; false on a null resource.
  bool StartPlayback();
  // Stops them, waiting for a callback in progress; false on a null resource.
  bool StopPlayback();

  const AudioConfig& config() const { return config_; }

 private:
  AudioConfig config_;
};

}  // namespace pp

#endif  // PPAPI_CPP_AUDIO_H_
