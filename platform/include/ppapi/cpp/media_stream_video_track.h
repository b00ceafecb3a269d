// A capture track of pictures that the page handed over as a resource.
// GetFrame delivers one frame at a time; give each back with RecycleFrame.
// Configure attributes: BUFFERED_FRAMES, WIDTH, HEIGHT, FORMAT. See
// pp_stub/tracks.h for how tracks behave.
#ifndef PPAPI_CPP_MEDIA_STREAM_VIDEO_TRACK_H_
#define PPAPI_CPP_MEDIA_STREAM_VIDEO_TRACK_H_

#include <stdint.h>

#include "pp_stub/media_stream_track_base.h"
#include "ppapi/c/ppb_media_stream_video_track.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/video_frame.h"

namespace pp {

class MediaStreamVideoTrack : public pp_stub::MediaStreamTrackBase {
 public:
  MediaStreamVideoTrack() = default;
  // A null track when the resource is not a video track.
  explicit MediaStreamVideoTrack(const Resource& resource) : MediaStreamTrackBase(resource, true) {}

  static bool IsMediaStreamVideoTrack(const Resource& resource) {
    return IsTrackOfKind(resource, true);
  }

  int32_t GetAttrib(PP_MediaStreamVideoTrack_Attrib attribute, int32_t* value) {
    return GetAttribute(attribute, value);
  }
  int32_t GetFrame(const CompletionCallbackWithOutput<VideoFrame>& callback);
  int32_t RecycleFrame(const VideoFrame& frame) { return Recycle(frame); }
};

}  // namespace pp

#endif  // PPAPI_CPP_MEDIA_STREAM_VIDEO_TRACK_H_
