// A capture track of pictures that the page handed over as a resource.
// Configure takes an attribute list closed by
// PP_MEDIASTREAMVIDEOTRACK_ATTRIB_NONE. GetFrame delivers one frame at a time
// (PP_ERROR_INPROGRESS while a request is outstanding); completions run on
// the requesting thread's loop, or before the call returns for the blocking
// form off the main thread. The track holds back frames while the buffered
// frame count (attribute BUFFERED_FRAMES) are out and not recycled.
#ifndef PPAPI_CPP_MEDIA_STREAM_VIDEO_TRACK_H_
#define PPAPI_CPP_MEDIA_STREAM_VIDEO_TRACK_H_

#include <stdint.h>

#include <string>

#include "ppapi/c/ppb_media_stream_video_track.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/video_frame.h"

namespace pp {

class MediaStreamVideoTrack : public Resource {
 public:
  MediaStreamVideoTrack() = default;
  // A null track when the resource is not a video track.
  explicit MediaStreamVideoTrack(const Resource& resource);

  static bool IsMediaStreamVideoTrack(const Resource& resource);

  int32_t Configure(const int32_t attributes[], const CompletionCallback& callback);
  int32_t GetAttrib(PP_MediaStreamVideoTrack_Attrib attribute, int32_t* value);
  std::string GetId() const;
  bool HasEnded() const;
  int32_t GetFrame(const CompletionCallbackWithOutput<VideoFrame>& callback);
  int32_t RecycleFrame(const VideoFrame& frame);
  // Ends the track; an outstanding request completes with PP_ERROR_ABORTED.
  void Close();
};

}  // namespace pp

#endif  // PPAPI_CPP_MEDIA_STREAM_VIDEO_TRACK_H_
