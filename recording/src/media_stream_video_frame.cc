/*
 * Wraps a track's video frame and turns it into an RGBA picture on demand. The constructor reads
 * the format, size and time stamps. DetachFromTrack may copy the bytes and give the track its
 * frame back early; after that, data() and dataSize() read the copy. SetOutputSize scales into a
 * pooled buffer: YUV goes into yuvBuffer and BGRA straight into rgbaBuffer. buffer() then converts
 * whichever source is current into RGBA once and keeps the result, and the destructor releases
 * both buffers and recycles the track frame if it is still held.
 */
#include "media_stream_video_frame.h"

#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <algorithm>

#include "module/image_utils.h"
#include "module/log.h"

namespace {

Log s_log("MediaStreamVideoFrame");

// I420 and YV12 share the YUV conversion and scaling paths; callers treat every other format as
// BGRA or as having no usable picture.
bool IsYUV(PP_VideoFrame_Format format) {
  return format == PP_VIDEOFRAME_FORMAT_I420 || format == PP_VIDEOFRAME_FORMAT_YV12;
}

}  // namespace

MediaStreamVideoFrame::MediaStreamVideoFrame(const pp::VideoFrame& frame,
                                             const pp::MediaStreamVideoTrack& track,
                                             const Pool& rgbaPool, const Pool& yuvPool)
    : format(frame.GetFormat()),
      videoFrame(frame),
      track(track),
      rgbaPool(rgbaPool),
      yuvPool(yuvPool) {
  pp::Size size;
  if (videoFrame.GetSize(&size)) {
    width = size.width();
    height = size.height();
  }
  // For BGRA this is the delivered buffer's size; otherwise it is the RGBA size buffer() will
  // produce, e.g. GetRGBAAllocationSize(640, 480) for a 640x480 I420 frame.
  byteLength = format == PP_VIDEOFRAME_FORMAT_BGRA
                   ? videoFrame.GetDataBufferSize()
                   : static_cast<uint32_t>(ImageUtils::GetRGBAAllocationSize(width, height));
  trackTimestamp = videoFrame.GetTimestamp();
  // The track stamp is in seconds and timestamp in milliseconds, e.g. 2.5 becomes 2500.0.
  timestamp = trackTimestamp * 1000.0;
}

MediaStreamVideoFrame::~MediaStreamVideoFrame() {
  // Each buffer reference holds its pool, so the order here does not matter
  // for the pools; the buffers simply go back before the track frame does.
  yuvBuffer.reset();
  rgbaBuffer.reset();
  // A detached frame is null and was already recycled by DetachFromTrack, so the track gets each
  // frame back at most once.
  if (!videoFrame.is_null()) track.RecycleFrame(videoFrame);
}

void MediaStreamVideoFrame::DetachFromTrack() {
  if (videoFrame.is_null()) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(videoFrame.GetDataBuffer());
  // With no data pointer the copy stays empty, so data() later yields null and buffer() no
  // picture, but the frame still goes back to the track.
  if (bytes) detachedData.assign(bytes, bytes + videoFrame.GetDataBufferSize());
  track.RecycleFrame(videoFrame);
  videoFrame = pp::VideoFrame();
}

uint8_t* MediaStreamVideoFrame::data() {
  // An empty copy gives null rather than the data pointer of an empty vector.
  if (videoFrame.is_null()) return detachedData.empty() ? nullptr : detachedData.data();
  return static_cast<uint8_t*>(videoFrame.GetDataBuffer());
}

size_t MediaStreamVideoFrame::dataSize() const {
  return videoFrame.is_null() ? detachedData.size() : videoFrame.GetDataBufferSize();
}

size_t MediaStreamVideoFrame::RequiredDataSize() const {
  if (IsYUV(format)) return ImageUtils::GetYUVAllocationSize(width, height);
  if (format == PP_VIDEOFRAME_FORMAT_BGRA) return ImageUtils::GetRGBAAllocationSize(width, height);
  return 0;
}

MediaStreamVideoFrame::Buffer MediaStreamVideoFrame::Take(const Pool& pool, size_t bytes) {
  // Fails when there is no pool (a recording without pictures) or when its buffers are smaller
  // than asked, e.g. an unscaled frame larger than the recording's size.
  if (!pool || pool->bufferSize() < bytes) return Buffer();
  return pool->Take();
}

uint8_t* MediaStreamVideoFrame::buffer() {
  if (rgbaBuffer) return rgbaBuffer->data();
  if (width <= 0 || height <= 0) return nullptr;
  const pp::Size size(width, height);
  uint8_t* source = nullptr;
  // After a YUV SetOutputSize the scaled buffer is the source at the new size; otherwise the
  // delivered data must hold at least RequiredDataSize bytes.
  if (yuvBuffer) {
    source = yuvBuffer->data();
  } else if (RequiredDataSize() != 0 && dataSize() >= RequiredDataSize()) {
    source = data();
  }
  if (!source) return nullptr;
  Buffer rgba = Take(rgbaPool, ImageUtils::GetRGBAAllocationSize(width, height));
  if (!rgba) return nullptr;
  if (IsYUV(format)) {
    ImageUtils::YUV420ToRGBA(source, rgba->data(), size, format);
  } else {
    // libyuv's "ARGB" is B, G, R, A in memory and its "ABGR" R, G, B, A.
    libyuv::ARGBToABGR(source, 4 * width, rgba->data(), 4 * width, width, height);
  }
  // Set only after a successful conversion, so a failed call can be tried again.
  rgbaBuffer = rgba;
  return rgbaBuffer->data();
}

bool MediaStreamVideoFrame::SetOutputSize(const pp::Size& size) {
  const size_t required = RequiredDataSize();
  // A zero required size means an unknown format; the log text depends only on whether the format
  // is one of the three handled.
  if (required == 0 || width <= 0 || height <= 0 || size.width() <= 0 || size.height() <= 0 ||
      dataSize() < required) {
    s_log.Error(IsYUV(format) || format == PP_VIDEOFRAME_FORMAT_BGRA
                    ? "Resizing needs a frame with a complete picture"
                    : "Resizing is only supported for YUV frames");
    return false;
  }
  const bool scaled = IsYUV(format) ? ScaleYUV(size) : ScaleBGRA(size);
  if (!scaled) return false;
  width = size.width();
  height = size.height();
  // Both paths end in an RGBA picture of width x height, so byteLength follows the new size
  // whatever the format.
  byteLength = static_cast<uint32_t>(ImageUtils::GetRGBAAllocationSize(width, height));
  return true;
}

bool MediaStreamVideoFrame::ScaleYUV(const pp::Size& size) {
  // The pool's buffers are sized for the recording, so a target larger than that fails here.
  Buffer scaled = Take(yuvPool, ImageUtils::GetYUVAllocationSize(size.width(), size.height()));
  if (!scaled) return false;
  const pp::Size source_size(width, height);
  const ImageUtils::YUVPlanes source = ImageUtils::GetYUVPlanes(data(), source_size, format);
  const ImageUtils::YUVPlanes destination = ImageUtils::GetYUVPlanes(scaled->data(), size, format);
  // Clearing first leaves the bands outside the fitted picture filled.
  ImageUtils::ClearYUVBuffer(destination, size);
  ImageUtils::ResizePreserveAspect_YUV(source, source_size, destination, size);
  // The caller updates width and height after this returns, so buffer() converts this buffer at
  // the new size.
  yuvBuffer = scaled;
  return true;
}

bool MediaStreamVideoFrame::ScaleBGRA(const pp::Size& size) {
  Buffer rgba = Take(rgbaPool, ImageUtils::GetRGBAAllocationSize(size.width(), size.height()));
  if (!rgba) return false;
  const int w = size.width(), h = size.height();
  uint8_t* out = rgba->data();
  // Opaque black bands around the fitted picture.
  libyuv::ARGBRect(out, 4 * w, 0, 0, w, h, 0xff000000u);
  const ImageUtils::AspectFit fit = ImageUtils::FitPreservingAspect(pp::Size(width, height), size);
  // An empty fit skips scaling and leaves the picture all black.
  if (fit.width > 0 && fit.height > 0) {
    // The offset is fit.y rows of w pixels plus fit.x pixels, times 4 bytes, e.g. w 640, x 80, y 0
    // gives 320.
    libyuv::ARGBScale(data(), 4 * width, width, height, out + (size_t(fit.y) * w + fit.x) * 4,
                      4 * w, fit.width, fit.height, libyuv::kFilterBilinear);
  }
  // Blue and red change places in place; black stays black.
  libyuv::ARGBToABGR(out, 4 * w, out, 4 * w, w, h);
  // With rgbaBuffer set, buffer() returns this picture without converting it again.
  rgbaBuffer = rgba;
  return true;
}
