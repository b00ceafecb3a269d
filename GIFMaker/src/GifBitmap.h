#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace GIFMaker {

// A rectangle of pixels; right and bottom are exclusive.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  bool IsEmpty() const { return left == right || top == bottom; }
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
};

// Rows of pixels, `stride` bytes from row to row and `bytesPerPixel` bytes a
// pixel. Either a view of someone else's pixels or the owner of its own
// compact pixels (stride = width x bytes per pixel), which go with it.
class GifBitmap {
 public:
  // No pixels, 0 x 0.
  GifBitmap() = default;
  // A view of pixels the caller keeps alive.
  GifBitmap(const unsigned char* pixels, int width, int height, int stride, int bytesPerPixel)
      : _Pixels(pixels),
        _Width(width),
        _Height(height),
        _Stride(stride),
        _BytesPerPixel(bytesPerPixel) {}
  GifBitmap(GifBitmap&&) = default;
  GifBitmap& operator=(GifBitmap&&) = default;

  // Makes this bitmap the owner of new compact pixels (contents undefined).
  // Returns false, leaving the bitmap empty, when the memory cannot be had.
  bool Allocate(int width, int height, int bytesPerPixel);

  // A view of a rectangle inside this bitmap.
  GifBitmap Region(const Rect& area) const;

  bool OwnsData() const { return _Owned != nullptr; }
  int Width() const { return _Width; }
  int Height() const { return _Height; }
  int Stride() const { return _Stride; }
  int BytesPerPixel() const { return _BytesPerPixel; }
  const unsigned char* Pixels() const { return _Pixels; }
  const unsigned char* Row(int y) const { return _Pixels + static_cast<ptrdiff_t>(y) * _Stride; }
  const unsigned char* Pixel(int x, int y) const {
    return Row(y) + static_cast<ptrdiff_t>(x) * _BytesPerPixel;
  }
  // Writable rows of an owned bitmap.
  unsigned char* MutableRow(int y) { return _Owned.get() + static_cast<ptrdiff_t>(y) * _Stride; }

 private:
  std::unique_ptr<unsigned char[]> _Owned;
  const unsigned char* _Pixels = nullptr;
  int32_t _Width = 0;
  int32_t _Height = 0;
  int32_t _Stride = 0;
  int32_t _BytesPerPixel = 0;
};

// Two pixels are the same colour when their blue, green and red bytes match;
// further bytes (alpha) do not count.
inline bool IsSameColor(const unsigned char* a, const unsigned char* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Of `count` pixels, `aStep` and `bStep` bytes apart: the first whose colours
// differ (count when none), and one past the last that differ (0 when none).
int FirstDifferingPixel(const unsigned char* a, ptrdiff_t aStep, const unsigned char* b,
                        ptrdiff_t bStep, int count);
int EndOfDifferingPixels(const unsigned char* a, ptrdiff_t aStep, const unsigned char* b,
                         ptrdiff_t bStep, int count);

// Whether `count` pixels, `aStep` and `bStep` bytes apart, are the same colour.
bool IsLineOfPixelsIdentical(const unsigned char* a, ptrdiff_t aStep, const unsigned char* b,
                             ptrdiff_t bStep, int count);
// Pixels [left, right) of row y.
bool IsHorzLineOfPixelsIdentical(const GifBitmap& a, const GifBitmap& b, int y, int left,
                                 int right);

// The smallest rectangle holding every pixel whose colour differs between the
// two bitmaps; bitmaps of different sizes differ everywhere, giving
// {0, 0, larger width, larger height}. Equal bitmaps give an empty rectangle.
Rect FindBoundingBoxOfChangedPixels(const GifBitmap& a, const GifBitmap& b);

}  // namespace GIFMaker
