// A picture on its way from an encoding source to the video writer: RGBA
// pixels, rows of width * 4 bytes, with the timestamp the writer numbers it
// by. Counted references (sdk_util::ScopedRef) carry it between threads.
#ifndef RECORDING_SRC_VIDEO_FRAME_H_
#define RECORDING_SRC_VIDEO_FRAME_H_

#include <stdint.h>

#include "ppapi/cpp/var_array_buffer.h"
#include "sdk_util/ref_object.h"

class VideoFrame : public sdk_util::RefObject {
 public:
  // Over a page's array buffer of RGBA pixels (shared, not copied).
  VideoFrame(int width, int height, double timestamp, const pp::VarArrayBuffer& buffer);

  // The pixel bytes; mapped on first use.
  virtual uint8_t* buffer();

  int32_t width = 0;
  int32_t height = 0;
  uint32_t byteLength = 0;  // bytes behind buffer()
  // Milliseconds from the start of the recording, fractions kept: a page's
  // stamps at 30 fps are k * 1000 / 30.
  double timestamp = 0.0;
  int32_t frameNo = -1;   // set by the video writer
  bool keyframe = false;  // set by the video writer

 protected:
  VideoFrame() = default;
  ~VideoFrame() override = default;

 private:
  uint8_t* mappedData = nullptr;
  pp::VarArrayBuffer arrayBuffer;
};

#endif  // RECORDING_SRC_VIDEO_FRAME_H_
