#include "bitmap_fill.h"

#include <cstring>

void FillOpaqueBlack(Bitmap32& bitmap) {
  if (!bitmap.pixels()) return;
  const uint8_t black[4] = {0, 0, 0, 255};
  for (int32_t y = 0; y < bitmap.height(); ++y) {
    uint8_t* row = bitmap.pixels() + int64_t{y} * bitmap.stride();
    for (int32_t x = 0; x < bitmap.width(); ++x) std::memcpy(row + 4 * x, black, 4);
  }
}

void FillZero(Bitmap32& bitmap) {
  if (!bitmap.pixels()) return;
  for (int32_t y = 0; y < bitmap.height(); ++y) {
    std::memset(bitmap.pixels() + int64_t{y} * bitmap.stride(), 0, size_t{4} * bitmap.width());
  }
}
