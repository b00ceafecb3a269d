#include "video_frame.h"

VideoFrame::VideoFrame(int width, int height, double timestamp, const pp::VarArrayBuffer& buffer)
    : width(width),
      height(height),
      byteLength(buffer.ByteLength()),
      timestamp(timestamp),
      arrayBuffer(buffer) {}

uint8_t* VideoFrame::buffer() {
  // The mapping lasts as long as the buffer: releasing the last reference
  // with the frame frees it, mapped or not.
  if (!mappedData) mappedData = static_cast<uint8_t*>(arrayBuffer.Map());
  return mappedData;
}
