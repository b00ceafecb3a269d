// Picture helpers over libyuv: packed YUV 4:2:0 layout and sizes, an
// aspect-preserving YUV resize, YUV to RGBA, bilinear bitmap scaling and a
// BGRA to RGBA swap.
//
// Packed 4:2:0 of w x h, with cw = (w + 1) / 2 and ch = (h + 1) / 2: the Y
// plane (w x h, stride w), then two chroma planes (cw x ch, stride cw); U
// first in I420, V first in YV12.
#ifndef MODULE_IMAGE_UTILS_H_
#define MODULE_IMAGE_UTILS_H_

#include <stddef.h>
#include <stdint.h>

#include "module/bitmap_32.h"
#include "ppapi/c/ppb_video_frame.h"
#include "ppapi/cpp/size.h"

namespace ImageUtils {

struct YUVPlanes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
};

// Byte sizes, computed in 64 bits; negative sides count as 0.
size_t GetRGBAAllocationSize(int width, int height);
size_t GetYUVAllocationSize(int width, int height);

YUVPlanes GetYUVPlanes(uint8_t* buffer, pp::Size size, PP_VideoFrame_Format format);
// Black: Y 0, U and V 0x80.
void ClearYUVBuffer(YUVPlanes planes, pp::Size size);
// Destination bytes R, G, B, A, rows of 4 * width.
void YUV420ToRGBA(uint8_t* source, uint8_t* destination, pp::Size size,
                  PP_VideoFrame_Format format);
// Scales the source to the largest size with its aspect that fits the
// destination, centred; the rest of the destination is not written. Nothing
// is written when a side of either picture is 0 or negative.
void ResizePreserveAspect_YUV(YUVPlanes source, pp::Size source_size, YUVPlanes destination,
                              pp::Size destination_size);
void BilinearResize(Bitmap32& source, Bitmap32& destination);
// A new owning bitmap of the source's size with blue and red exchanged.
Bitmap32 BGRAToRGBA(Bitmap32& source);
// The largest size with the inner size's aspect that fits into the outer one.
pp::Size GetBoundedMaxSize(pp::Size inner, pp::Size outer);

// The placement ResizePreserveAspect_YUV uses: the fitted size, the luma
// offsets and the chroma offsets.
struct AspectFit {
  int width, height;
  int x, y;
  int chroma_x, chroma_y;
};
AspectFit FitPreservingAspect(pp::Size source, pp::Size destination);

}  // namespace ImageUtils

#endif  // MODULE_IMAGE_UTILS_H_
