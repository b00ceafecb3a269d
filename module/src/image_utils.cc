#include "module/image_utils.h"

#include <algorithm>
#include <cstring>

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/cpu_id.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include "module/log.h"
#include "row_bands.h"

namespace ImageUtils {

namespace {

Log s_log("ImageUtils");

size_t Side(int side) { return side > 0 ? static_cast<size_t>(side) : 0; }

int ChromaSide(int side) { return side > 0 ? (side + 1) / 2 : 0; }

}  // namespace

size_t GetRGBAAllocationSize(int width, int height) { return Side(width) * Side(height) * 4; }

size_t GetYUVAllocationSize(int width, int height) {
  return Side(width) * Side(height) + 2 * Side(ChromaSide(width)) * Side(ChromaSide(height));
}

YUVPlanes GetYUVPlanes(uint8_t* buffer, pp::Size size, PP_VideoFrame_Format format) {
  YUVPlanes planes;
  planes.y = buffer;
  planes.u = buffer + Side(size.width()) * Side(size.height());
  planes.v = planes.u + Side(ChromaSide(size.width())) * Side(ChromaSide(size.height()));
  if (format == PP_VIDEOFRAME_FORMAT_YV12) std::swap(planes.u, planes.v);
  return planes;
}

void ClearYUVBuffer(YUVPlanes planes, pp::Size size) {
  const size_t luma = Side(size.width()) * Side(size.height());
  const size_t chroma = Side(ChromaSide(size.width())) * Side(ChromaSide(size.height()));
  if (luma) std::memset(planes.y, 0, luma);
  if (chroma) {
    std::memset(planes.u, 0x80, chroma);
    std::memset(planes.v, 0x80, chroma);
  }
}

void YUV420ToRGBA(uint8_t* source, uint8_t* destination, pp::Size size,
                  PP_VideoFrame_Format format) {
  if (size.IsEmpty()) return;
  const int width = size.width(), height = size.height();
  const YUVPlanes planes = GetYUVPlanes(source, size, format);
  const int chroma_width = ChromaSide(width);
  // libyuv's "ABGR" is the byte order R, G, B, A in memory.
  libyuv::I420ToABGR(planes.y, width, planes.u, chroma_width, planes.v, chroma_width, destination,
                     4 * width, width, height);
}

AspectFit FitPreservingAspect(pp::Size source, pp::Size destination) {
  const int sw = source.width(), sh = source.height();
  const int dw = destination.width(), dh = destination.height();
  AspectFit fit{dw, dh, 0, 0, 0, 0};
  // Single precision throughout, and a single-precision 0.1.
  const float rw = static_cast<float>(dw) / static_cast<float>(sw);
  const float rh = static_cast<float>(dh) / static_cast<float>(sh);
  if (rw >= rh) {  // the height limits
    fit.width = std::clamp(static_cast<int>(rh * static_cast<float>(sw) + 0.1f), 0, dw);
    if (fit.width != dw) {
      fit.x = dw / 2 - fit.width / 2;
      fit.chroma_x = (fit.x + 1) / 2;
    }
  } else {  // the width limits
    fit.height = std::clamp(static_cast<int>(rw * static_cast<float>(sh) + 0.1f), 0, dh);
    if (fit.height != dh) {
      fit.y = dh / 2 - fit.height / 2;
      fit.chroma_y = (fit.y + 1) / 2;
    }
  }
  // Rounding the chroma offsets up can push the fitted chroma area one
  // column or row past the plane (a fitted side one less than an even
  // destination side); keep it inside.
  fit.chroma_x = std::min(fit.chroma_x, ChromaSide(dw) - ChromaSide(fit.width));
  fit.chroma_y = std::min(fit.chroma_y, ChromaSide(dh) - ChromaSide(fit.height));
  return fit;
}

void ResizePreserveAspect_YUV(YUVPlanes source, pp::Size source_size, YUVPlanes destination,
                              pp::Size destination_size) {
  if (source_size.IsEmpty() || destination_size.IsEmpty()) return;
  const int sw = source_size.width(), sh = source_size.height();
  const int dw = destination_size.width();
  const AspectFit fit = FitPreservingAspect(source_size, destination_size);
  if (fit.width <= 0 || fit.height <= 0) return;
  const int source_chroma = ChromaSide(sw);
  const int cdw = ChromaSide(dw);
  const size_t luma_offset = size_t(fit.y) * size_t(dw) + size_t(fit.x);
  const size_t chroma_offset = size_t(fit.chroma_y) * size_t(cdw) + size_t(fit.chroma_x);
  const int failed = libyuv::I420Scale(
      source.y, sw, source.u, source_chroma, source.v, source_chroma, sw, sh,
      destination.y + luma_offset, dw, destination.u + chroma_offset, cdw,
      destination.v + chroma_offset, cdw, fit.width, fit.height, libyuv::kFilterBilinear);
  if (failed) s_log.Error("Failed to resize YUV image");
}

namespace {

// Destination pixels a band of the scale should have at least (a quarter of
// a millisecond of work or more) before it gets a thread of its own: less
// does not repay starting the thread.
constexpr int64_t kScalePixelsPerBand = 300 * 1000;

struct Scale {
  Bitmap32* source;
  Bitmap32* destination;
};

// libyuv works out each row of a clipped scale as the whole scale does, so
// the bands put together are the whole picture, byte for byte.
void ScaleRows(void* context, int top, int bottom) {
  const Scale& scale = *static_cast<const Scale*>(context);
  Bitmap32& source = *scale.source;
  Bitmap32& destination = *scale.destination;
  libyuv::ARGBScaleClip(source.pixels(), source.stride(), source.width(), source.height(),
                        destination.pixels(), destination.stride(), destination.width(),
                        destination.height(), 0, top, destination.width(), bottom - top,
                        libyuv::kFilterBilinear);
}

}  // namespace

void BilinearResize(Bitmap32& source, Bitmap32& destination) {
  if (!source.pixels() || !destination.pixels() || source.rect().IsEmpty() ||
      destination.rect().IsEmpty()) {
    return;
  }
  const int bands =
      row_bands::BandsFor(destination.height(), destination.width(), kScalePixelsPerBand);
  if (bands == 1) {
    libyuv::ARGBScale(source.pixels(), source.stride(), source.width(), source.height(),
                      destination.pixels(), destination.stride(), destination.width(),
                      destination.height(), libyuv::kFilterBilinear);
    return;
  }
  // libyuv learns the processor's features on first use; done here, before
  // the bands' threads start, they all read what this thread wrote.
  libyuv::TestCpuFlag(libyuv::kCpuHasSSE2);
  Scale scale{&source, &destination};
  row_bands::Run(destination.height(), bands, ScaleRows, &scale);
}

Bitmap32 BGRAToRGBA(Bitmap32& source) {
  Bitmap32 converted(pp::Size(source.width(), source.height()));
  if (!converted.pixels() || !source.pixels()) return converted;
  // libyuv's "ARGB" is B, G, R, A in memory and its "ABGR" R, G, B, A.
  libyuv::ARGBToABGR(source.pixels(), source.stride(), converted.pixels(), converted.stride(),
                     source.width(), source.height());
  return converted;
}

pp::Size GetBoundedMaxSize(pp::Size inner, pp::Size outer) {
  if (inner.IsEmpty() || outer.IsEmpty()) return pp::Size();
  const AspectFit fit = FitPreservingAspect(inner, outer);
  return pp::Size(fit.width, fit.height);
}

}  // namespace ImageUtils
