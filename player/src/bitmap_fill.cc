#include "bitmap_fill.h"

#include <libyuv/planar_functions.h>

// libyuv's ARGB pixel 0xAARRGGBB is the bytes B, G, R, A in memory. It fills
// nothing for a bitmap without pixels or with an empty side.

void FillOpaqueBlack(Bitmap32& bitmap) {
  libyuv::ARGBRect(bitmap.pixels(), bitmap.stride(), 0, 0, bitmap.width(), bitmap.height(),
                   0xff000000u);
}

void FillZero(Bitmap32& bitmap) {
  libyuv::ARGBRect(bitmap.pixels(), bitmap.stride(), 0, 0, bitmap.width(), bitmap.height(), 0u);
}
