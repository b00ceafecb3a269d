/*
 * Finds the pixels that changed between two frames and holds the rows they are read from. A
 * GifBitmap either owns a compact buffer from Allocate or views another's rows, and Region views
 * part of one. Only the blue, green and red bytes are compared: four-byte pixels are tested
 * sixteen at a time and then one by one, other layouts pixel by pixel.
 * FindBoundingBoxOfChangedPixels trims equal rows from the top and bottom, then widens the left
 * and right edges row by row.
 */
#include "GifBitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__) && !defined(VANTLE_PORTABLE_ONLY)
#include <emmintrin.h>
#endif

namespace GIFMaker {

bool GifBitmap::Allocate(int width, int height, int bytesPerPixel) {
  *this = GifBitmap();
  // The byte count is multiplied in size_t, not int, because a full frame can pass the int range.
  const size_t size =
      static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bytesPerPixel);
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
  // The view keeps this bitmap's stride and owns nothing, so it must not outlive these pixels.
  return GifBitmap(Pixel(area.left, area.top), area.Width(), area.Height(), _Stride,
                   _BytesPerPixel);
}

namespace {

uint32_t Load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The mask is built from bytes in memory order, so on either byte order it keeps a pixel's first
// three bytes and drops the fourth.
const uint32_t kColorMask = Load32(reinterpret_cast<const unsigned char*>("\xff\xff\xff\x00"));

bool DifferPacked(const unsigned char* a, const unsigned char* b, int i) {
  return (Load32(a + 4 * i) ^ Load32(b + 4 * i)) & kColorMask;
}

// Packed 32-bit pixels are compared sixteen at a time; a run with a
// difference is then searched pixel by pixel.
constexpr int kRun = 16;

#if defined(__SSE2__) && !defined(VANTLE_PORTABLE_ONLY)
// Sixteen pixels are 64 bytes, read as four unaligned loads and ORed together. The run differs
// unless every masked byte equals zero, which is a movemask of 0xFFFF.
bool RunDiffers(const unsigned char* a, const unsigned char* b, int first) {
  a += 4 * first;
  b += 4 * first;
  __m128i differences = _mm_setzero_si128();
  for (int i = 0; i < 4 * kRun; i += 16)
    differences = _mm_or_si128(
        differences, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
  differences = _mm_and_si128(differences, _mm_set1_epi32(static_cast<int>(kColorMask)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(differences, _mm_setzero_si128())) != 0xFFFF;
}
#else
bool RunDiffers(const unsigned char* a, const unsigned char* b, int first) {
  uint32_t differences = 0;
  for (int i = first; i < first + kRun; ++i) differences |= Load32(a + 4 * i) ^ Load32(b + 4 * i);
  return differences & kColorMask;
}
#endif

// Example: count 40, first difference at 35. The runs at 0 and 16 are equal, so x becomes 32. A
// run from 32 would pass 40, so pixels 32 to 35 are checked one by one and 35 is returned.
int FirstDifferingPacked(const unsigned char* a, const unsigned char* b, int count) {
  int x = 0;
  while (x + kRun <= count && !RunDiffers(a, b, x)) x += kRun;
  while (x < count && !DifferPacked(a, b, x)) ++x;
  return x;
}

int EndOfDifferingPacked(const unsigned char* a, const unsigned char* b, int count) {
  int end = count;
  while (end >= kRun && !RunDiffers(a, b, end - kRun)) end -= kRun;
  while (end > 0 && !DifferPacked(a, b, end - 1)) --end;
  return end;
}

}  // namespace

int FirstDifferingPixel(const unsigned char* a, ptrdiff_t aStep, const unsigned char* b,
                        ptrdiff_t bStep, int count) {
  if (aStep == 4 && bStep == 4) return FirstDifferingPacked(a, b, count);
  int x = 0;
  while (x < count && IsSameColor(a + x * aStep, b + x * bStep)) ++x;
  return x;
}

int EndOfDifferingPixels(const unsigned char* a, ptrdiff_t aStep, const unsigned char* b,
                         ptrdiff_t bStep, int count) {
  if (aStep == 4 && bStep == 4) return EndOfDifferingPacked(a, b, count);
  int end = count;
  while (end > 0 && IsSameColor(a + (end - 1) * aStep, b + (end - 1) * bStep)) --end;
  return end;
}

bool IsLineOfPixelsIdentical(const unsigned char* a, ptrdiff_t aStep, const unsigned char* b,
                             ptrdiff_t bStep, int count) {
  return FirstDifferingPixel(a, aStep, b, bStep, count) == count;
}

bool IsHorzLineOfPixelsIdentical(const GifBitmap& a, const GifBitmap& b, int y, int left,
                                 int right) {
  // Equal bytes are the common case in screen content, and the C library
  // compares them fastest; only unequal rows need the look at colours alone.
  const int bpp = a.BytesPerPixel();
  // Bytes that differ only in a fourth byte fall through to the colour comparison.
  if (bpp == b.BytesPerPixel() &&
      std::memcmp(a.Pixel(left, y), b.Pixel(left, y), static_cast<size_t>(right - left) * bpp) == 0)
    return true;
  return IsLineOfPixelsIdentical(a.Pixel(left, y), a.BytesPerPixel(), b.Pixel(left, y),
                                 b.BytesPerPixel(), right - left);
}

// Rows are searched rather than columns, so that memory is read in order:
// left is the smallest first difference of any row, right the largest end.
Rect FindBoundingBoxOfChangedPixels(const GifBitmap& a, const GifBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height())
    return Rect{0, 0, std::max(a.Width(), b.Width()), std::max(a.Height(), b.Height())};
  const int width = a.Width(), height = a.Height();
  const int aStep = a.BytesPerPixel(), bStep = b.BytesPerPixel();
  // left starts at width, so the first changed row searches its whole width.
  Rect box{width, 0, width, height};
  while (box.top < height && IsHorzLineOfPixelsIdentical(a, b, box.top, 0, width)) ++box.top;
  // Row top is known to differ, so bottom stops at top + 1.
  while (box.bottom > box.top + 1 && IsHorzLineOfPixelsIdentical(a, b, box.bottom - 1, 0, width))
    --box.bottom;
  // With no changed row, top and bottom equal height and left and right equal width, which is an
  // empty rectangle.
  if (box.top == height) return box;
  box.right = 0;
  for (int y = box.top; y < box.bottom; ++y) {
    // Only pixels left of the current left edge can move it.
    box.left = FirstDifferingPixel(a.Row(y), aStep, b.Row(y), bStep, box.left);
    // Likewise right of the right edge.
    const int end = EndOfDifferingPixels(a.Pixel(box.right, y), aStep, b.Pixel(box.right, y), bStep,
                                         width - box.right);
    // Example: width 10, left 3, right 6. A row that differs only at pixel 8 searches pixels 6 to
    // 9, finds end 3, and right becomes 9.
    if (end > 0) box.right += end;
  }
  return box;
}

}  // namespace GIFMaker
