// A capture track of sound that the page handed over as a resource.
// GetBuffer delivers one buffer at a time; give each back with
// RecycleBuffer. Configure attributes: BUFFERS, SAMPLE_RATE, SAMPLE_SIZE,
// CHANNELS and DURATION (milliseconds per buffer). See pp_stub/tracks.h for
// how tracks behave.
#ifndef PPAPI_CPP_MEDIA_STREAM_AUDIO_TRACK_H_
#define PPAPI_CPP_MEDIA_STREAM_AUDIO_TRACK_H_

#include <stdint.h>

#include "pp_stub/media_stream_track_base.h"
#include "ppapi/c/ppb_media_stream_audio_track.h"
#include "ppapi/cpp/audio_buffer.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/resource.h"

namespace pp {

class MediaStreamAudioTrack : public pp_stub::MediaStreamTrackBase {
 public:
  MediaStreamAudioTrack() = default;
  // A null track when the resource is not an audio track.
  explicit MediaStreamAudioTrack(const Resource& resource)
      : MediaStreamTrackBase(resource, false) {}

  static bool IsMediaStreamAudioTrack(const Resource& resource) {
    return IsTrackOfKind(resource, false);
  }

  int32_t GetAttrib(PP_MediaStreamAudioTrack_Attrib attribute, int32_t* value) {
    return GetAttribute(attribute, value);
  }
  int32_t GetBuffer(const CompletionCallbackWithOutput<AudioBuffer>& callback);
  int32_t RecycleBuffer(const AudioBuffer& buffer) { return Recycle(buffer); }
};

}  // namespace pp

#endif  // PPAPI_CPP_MEDIA_STREAM_AUDIO_TRACK_H_
