// A picture taken from a media stream video track. It holds the track's
// frame until it goes (then gives it back to the track) and turns it into
// RGBA on first use: YUV 4:2:0 (I420, YV12) is converted, BGRA has its blue
// and red exchanged. SetOutputSize scales it to the recording's size first,
// keeping its aspect with black bands. Pixel buffers come from pools sized
// for the recording.
#ifndef RECORDING_SRC_MEDIA_STREAM_VIDEO_FRAME_H_
#define RECORDING_SRC_MEDIA_STREAM_VIDEO_FRAME_H_

#include <stdint.h>

#include <vector>

#include <boost/shared_ptr.hpp>

#include "buffer_pool.h"
#include "ppapi/c/ppb_video_frame.h"
#include "ppapi/cpp/media_stream_video_track.h"
#include "ppapi/cpp/size.h"
#include "ppapi/cpp/video_frame.h"
#include "video_frame.h"

class MediaStreamVideoFrame : public VideoFrame {
 public:
  using Pool = boost::shared_ptr<BufferPool<unsigned char>>;
  using Buffer = boost::shared_ptr<BufferRef<unsigned char>>;

  // The pools may be empty for a recording without pictures; such a frame
  // has no RGBA picture.
  MediaStreamVideoFrame(const pp::VideoFrame& frame, const pp::MediaStreamVideoTrack& track,
                        const Pool& rgbaPool, const Pool& yuvPool);

  // The RGBA picture (width * height * 4 bytes), converted once; null when
  // the frame has no usable picture (no format, data shorter than its size,
  // or a size the pools do not hold).
  uint8_t* buffer() override;

  // Scales the picture to `size`. On success width, height and byteLength
  // name the new size; on failure (a frame without a usable picture) they
  // are unchanged, so the caller sees that the frame still has another size.
  bool SetOutputSize(const pp::Size& size);

  // Copies the track's picture into memory of the frame's own and gives
  // the track its frame back at once, so that a frame kept a while does not
  // hold one of the track's few buffers.
  void DetachFromTrack();

  // The time stamp the track gave the frame, in seconds of its own clock
  // (`timestamp` is the frame's place in the recording).
  double track_timestamp() const { return trackTimestamp; }

  PP_VideoFrame_Format format = PP_VIDEOFRAME_FORMAT_UNKNOWN;

 protected:
  ~MediaStreamVideoFrame() override;

 private:
  // Bytes the frame's data needs at its delivered size; 0 for no format.
  size_t RequiredDataSize() const;
  // The picture as delivered: the track's frame, or the copy of it.
  uint8_t* data();
  size_t dataSize() const;
  Buffer Take(const Pool& pool, size_t bytes);
  bool ScaleYUV(const pp::Size& size);
  bool ScaleBGRA(const pp::Size& size);

  Buffer rgbaBuffer;
  Buffer yuvBuffer;           // the scaled YUV picture, after SetOutputSize
  pp::VideoFrame videoFrame;  // null once detached
  std::vector<uint8_t> detachedData;
  double trackTimestamp = 0.0;
  pp::MediaStreamVideoTrack track;
  Pool rgbaPool;
  Pool yuvPool;
};

#endif  // RECORDING_SRC_MEDIA_STREAM_VIDEO_FRAME_H_
