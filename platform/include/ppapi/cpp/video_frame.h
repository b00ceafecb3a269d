// A picture delivered by a media stream video track: packed YUV 4:2:0 (I420
// or YV12) or BGRA, with its timestamp in seconds. Copies share the frame;
// give it back to its track with RecycleFrame.
#ifndef PPAPI_CPP_VIDEO_FRAME_H_
#define PPAPI_CPP_VIDEO_FRAME_H_

#include <stdint.h>

#include "ppapi/c/pp_time.h"
#include "ppapi/c/ppb_video_frame.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/size.h"

namespace pp {

class VideoFrame : public Resource {
 public:
  VideoFrame() = default;
  explicit VideoFrame(const Resource& resource);

  PP_TimeDelta GetTimestamp() const;
  void SetTimestamp(PP_TimeDelta timestamp);
  PP_VideoFrame_Format GetFormat() const;
  // False (and *size untouched) for a null frame.
  bool GetSize(Size* size) const;
  void* GetDataBuffer();
  uint32_t GetDataBufferSize() const;
};

}  // namespace pp

#endif  // PPAPI_CPP_VIDEO_FRAME_H_
