#include "GIFMaker/GifBitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace GIFMaker {

bool GifBitmap::Allocate(int width, int height, int bytesPerPixel) {
  *this = GifBitmap();
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bytesPerPixel);
  _Owned.reset(new (std::nothrow) unsigned char[size]);
  if (!_Owned) return false;
  _Pixels = _Owned.get();
  _Width = width;
  _Height = height;
  _BytesPerPixel = bytesPerPixel;
  _Stride = width * bytesPerPixel;
  return true;
}

GifBitmap GifBitmap::Region(const Rect& area) const {
  return GifBitmap(Pixel(area.left, area.top), area.Width(), area.Height(), _Stride, _BytesPerPixel);
}

namespace {

uint32_t Load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Packed 32-bit pixels, compared in runs of eight so that the loop turns
// into vector instructions; the alpha byte is masked off.
bool IsPackedLineIdentical(const unsigned char* a, const unsigned char* b, int count) {
  const uint32_t colorMask = Load32(reinterpret_cast<const unsigned char*>("\xff\xff\xff\x00"));
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    uint32_t differences = 0;
    for (int i = 0; i < 8; ++i) differences |= Load32(a + 4 * (x + i)) ^ Load32(b + 4 * (x + i));
    if (differences & colorMask) return false;
  }
  for (; x < count; ++x)
    if ((Load32(a + 4 * x) ^ Load32(b + 4 * x)) & colorMask) return false;
  return true;
}

}  // namespace

bool IsLineOfPixelsIdentical(const unsigned char* a, ptrdiff_t aStep, const unsigned char* b, ptrdiff_t bStep,
                             int count) {
  if (aStep == 4 && bStep == 4) return IsPackedLineIdentical(a, b, count);
  for (int i = 0; i < count; ++i, a += aStep, b += bStep)
    if (!IsSameColor(a, b)) return false;
  return true;
}

bool IsHorzLineOfPixelsIdentical(const GifBitmap& a, const GifBitmap& b, int y, int left, int right) {
  return IsLineOfPixelsIdentical(a.Pixel(left, y), a.BytesPerPixel(), b.Pixel(left, y), b.BytesPerPixel(),
                                 right - left);
}

bool IsVertLineOfPixelsIdentical(const GifBitmap& a, const GifBitmap& b, int x, int top, int bottom) {
  return IsLineOfPixelsIdentical(a.Pixel(x, top), a.Stride(), b.Pixel(x, top), b.Stride(), bottom - top);
}

Rect FindBoundingBoxOfChangedPixels(const GifBitmap& a, const GifBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height())
    return Rect{0, 0, std::max(a.Width(), b.Width()), std::max(a.Height(), b.Height())};
  const int width = a.Width(), height = a.Height();
  Rect box;
  box.top = 0;
  while (box.top < height && IsHorzLineOfPixelsIdentical(a, b, box.top, 0, width)) ++box.top;
  box.bottom = height;
  while (box.bottom > box.top + 1 && IsHorzLineOfPixelsIdentical(a, b, box.bottom - 1, 0, width)) --box.bottom;
  box.left = 0;
  while (box.left < width && IsVertLineOfPixelsIdentical(a, b, box.left, box.top, box.bottom)) ++box.left;
  box.right = width;
  while (box.right > box.left && IsVertLineOfPixelsIdentical(a, b, box.right - 1, box.top, box.bottom)) --box.right;
  return box;
}

}  // namespace GIFMaker
