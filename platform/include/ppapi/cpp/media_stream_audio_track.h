// A capture track of sound that the page handed over as a resource. It
// behaves as MediaStreamVideoTrack does, with buffers instead of frames
// (attributes BUFFERS, SAMPLE_RATE, SAMPLE_SIZE, CHANNELS and DURATION in
// milliseconds per buffer).
#ifndef PPAPI_CPP_MEDIA_STREAM_AUDIO_TRACK_H_
#define PPAPI_CPP_MEDIA_STREAM_AUDIO_TRACK_H_

#include <stdint.h>

#include <string>

#include "ppapi/c/ppb_media_stream_audio_track.h"
#include "ppapi/cpp/audio_buffer.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/resource.h"

namespace pp {

class MediaStreamAudioTrack : public Resource {
 public:
  MediaStreamAudioTrack() = default;
  // A null track when the resource is not an audio track.
  explicit MediaStreamAudioTrack(const Resource& resource);

  static bool IsMediaStreamAudioTrack(const Resource& resource);

  int32_t Configure(const int32_t attributes[], const CompletionCallback& callback);
  int32_t GetAttrib(PP_MediaStreamAudioTrack_Attrib attribute, int32_t* value);
  std::string GetId() const;
  bool HasEnded() const;
  int32_t GetBuffer(const CompletionCallbackWithOutput<AudioBuffer>& callback);
  int32_t RecycleBuffer(const AudioBuffer& buffer);
  void Close();
};

}  // namespace pp

#endif  // PPAPI_CPP_MEDIA_STREAM_AUDIO_TRACK_H_
