#include "GIFMaker/FloydSteinberg.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "GIFMaker/GifBitmap.h"

namespace GIFMaker {

namespace {

constexpr unsigned char kUnchangedIndex = 255;
constexpr int kPaletteColors = 255;

// The frame being mapped and the one before it (null when there is none).
struct Frames {
  int width;
  int height;
  unsigned char const* source;
  ptrdiff_t sourceStride;
  int bytesPerPixel;
  unsigned char const* previous;
  ptrdiff_t previousStride;

  unsigned char const* Pixel(int x, int y) const { return source + y * sourceStride + x * bytesPerPixel; }
  bool IsUnchanged(int x, int y) const {
    return previous && IsSameColor(Pixel(x, y), previous + y * previousStride + x * bytesPerPixel);
  }
};

BGRA ColorAt(unsigned char const* pixel) {
  BGRA color;
  color.b = pixel[0];
  color.g = pixel[1];
  color.r = pixel[2];
  color.a = 255;
  return color;
}

// Samples the colours that changed since the previous frame.
void BuildPalette(IPalette& palette, const Frames& frames) {
  palette.Clear();
  if (palette.WantsSampleEntries()) {
    for (int y = 0; y < frames.height; ++y)
      for (int x = 0; x < frames.width; ++x)
        if (!frames.IsUnchanged(x, y)) palette.AddEntry(ColorAt(frames.Pixel(x, y)));
  }
  palette.CreatePalette(kPaletteColors);
}

void MapDirectly(const IPalette& palette, const Frames& frames, unsigned char* indices, ptrdiff_t indicesStride) {
  for (int y = 0; y < frames.height; ++y) {
    unsigned char* out = indices + y * indicesStride;
    for (int x = 0; x < frames.width; ++x)
      out[x] = frames.IsUnchanged(x, y) ? kUnchangedIndex
                                        : static_cast<unsigned char>(palette.PaletteValFor(ColorAt(frames.Pixel(x, y))));
  }
}

// Error of one pixel per component (blue, green, red), in sixteenths.
struct ColorError {
  int32_t c[3];
};

void MapWithErrorDiffusion(const IPalette& palette, const Frames& frames, unsigned char* indices,
                           ptrdiff_t indicesStride) {
  // Entry x + 1 belongs to pixel x; entries 0 and width + 1 catch what falls
  // off the edges.
  std::vector<ColorError> rowA(frames.width + 2, ColorError{}), rowB(frames.width + 2, ColorError{});
  ColorError* current = rowA.data();
  ColorError* next = rowB.data();
  for (int y = 0; y < frames.height; ++y) {
    next[0] = ColorError{};
    next[1] = ColorError{};
    unsigned char* out = indices + y * indicesStride;
    for (int x = 0; x < frames.width; ++x) {
      unsigned char const* pixel = frames.Pixel(x, y);
      int v[3];
      for (int c = 0; c < 3; ++c) v[c] = std::min(std::max(pixel[c] * 16 + current[x + 1].c[c], 0), 4080);
      BGRA query;
      query.b = static_cast<uint8_t>(std::min((v[0] + 8) >> 4, 255));
      query.g = static_cast<uint8_t>(std::min((v[1] + 8) >> 4, 255));
      query.r = static_cast<uint8_t>(std::min((v[2] + 8) >> 4, 255));
      query.a = 255;
      const int index = palette.PaletteValFor(query);
      const BGRA chosen = palette.PaletteColorAtIndex(index);
      const int p[3] = {chosen.b, chosen.g, chosen.r};
      for (int c = 0; c < 3; ++c) {
        const int e = std::min(std::max(v[c] - p[c] * 16, -200), 200);
        current[x + 2].c[c] += (7 * e + 8) >> 4;
        next[x].c[c] += (3 * e + 8) >> 4;
        next[x + 1].c[c] += (5 * e + 8) >> 4;
        next[x + 2].c[c] = (e + 8) >> 4;
      }
      // An unchanged pixel still passes its error on; only its index differs.
      out[x] = frames.IsUnchanged(x, y) ? kUnchangedIndex : static_cast<unsigned char>(index);
    }
    std::swap(current, next);
  }
}

}  // namespace

void FloydSteinbergDithering::Convert(int width, int height, unsigned char const* source, int sourceStride,
                                      int bytesPerPixel, unsigned char const* previous, int previousStride,
                                      unsigned char* indices, int indicesStride, bool newPalette) {
  const Frames frames{width, height, source, sourceStride, bytesPerPixel, previous, previousStride};
  if (newPalette) BuildPalette(*_Palette, frames);
  if (_Dither)
    MapWithErrorDiffusion(*_Palette, frames, indices, indicesStride);
  else
    MapDirectly(*_Palette, frames, indices, indicesStride);
}

}  // namespace GIFMaker
