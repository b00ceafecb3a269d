#include "FloydSteinberg.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

namespace GIFMaker {

namespace {

constexpr unsigned char kUnchangedIndex = 255;
constexpr int kPaletteColors = 255;

// Pixels are read as one number: blue in bits 0-7, green in 8-15, red in
// 16-23; further bytes of a pixel do not count.
constexpr uint32_t kNoColor = ~0u;

struct AnyPixels {
  int bytesPerPixel;
  uint32_t operator()(unsigned char const* row, int x) const {
    unsigned char const* p = row + static_cast<ptrdiff_t>(x) * bytesPerPixel;
    return p[0] | p[1] << 8 | p[2] << 16;
  }
};

// 4-byte pixels on a little-endian machine: one load a pixel.
struct PackedPixels {
  uint32_t operator()(unsigned char const* row, int x) const {
    uint32_t value;
    std::memcpy(&value, row + static_cast<ptrdiff_t>(x) * 4, sizeof value);
    return value & 0x00FFFFFF;
  }
};

BGRA ColorOf(uint32_t pixel) {
  BGRA color;
  color.b = static_cast<uint8_t>(pixel);
  color.g = static_cast<uint8_t>(pixel >> 8);
  color.r = static_cast<uint8_t>(pixel >> 16);
  color.a = 255;
  return color;
}

// The frame being mapped, the one before it (null when there is none) and
// where the indices go.
struct Frames {
  int width;
  int height;
  unsigned char const* source;
  ptrdiff_t sourceStride;
  unsigned char const* previous;
  ptrdiff_t previousStride;
  unsigned char* indices;
  ptrdiff_t indicesStride;

  unsigned char const* SourceRow(int y) const { return source + y * sourceStride; }
  unsigned char const* PreviousRow(int y) const {
    return previous ? previous + y * previousStride : nullptr;
  }
  unsigned char* IndexRow(int y) const { return indices + y * indicesStride; }
};

// Samples the colours that changed since the previous frame. Screen content
// repeats colours in runs, which are handed over a run at a time; a run
// spans rows, so one colour over a whole frame of more than 2^31 pixels is
// handed over in several pieces.
template <class Pixels>
void SampleChangedColors(IPalette& palette, const Frames& frames, Pixels pixelAt) {
  constexpr int kLongestRun = std::numeric_limits<int>::max();
  uint32_t runColor = kNoColor;
  int runLength = 0;
  for (int y = 0; y < frames.height; ++y) {
    unsigned char const* source = frames.SourceRow(y);
    unsigned char const* previous = frames.PreviousRow(y);
    for (int x = 0; x < frames.width; ++x) {
      const uint32_t color = pixelAt(source, x);
      if (previous && color == pixelAt(previous, x)) continue;
      if (color == runColor && runLength < kLongestRun) {
        ++runLength;
        continue;
      }
      if (runLength) palette.AddEntries(ColorOf(runColor), runLength);
      runColor = color;
      runLength = 1;
    }
  }
  if (runLength) palette.AddEntries(ColorOf(runColor), runLength);
}

// One lookup a run of one colour.
template <class Pixels>
void MapDirectly(const IPalette& palette, const Frames& frames, Pixels pixelAt) {
  uint32_t lastColor = kNoColor;
  unsigned char lastIndex = 0;
  for (int y = 0; y < frames.height; ++y) {
    unsigned char const* source = frames.SourceRow(y);
    unsigned char const* previous = frames.PreviousRow(y);
    unsigned char* out = frames.IndexRow(y);
    for (int x = 0; x < frames.width; ++x) {
      const uint32_t color = pixelAt(source, x);
      if (previous && color == pixelAt(previous, x)) {
        out[x] = kUnchangedIndex;
        continue;
      }
      if (color != lastColor) {
        lastColor = color;
        lastIndex = static_cast<unsigned char>(palette.PaletteValFor(ColorOf(color)));
      }
      out[x] = lastIndex;
    }
  }
}

// Error of one pixel per component (blue, green, red), in sixteenths.
struct ColorError {
  int32_t c[3];
};

template <class Pixels>
void MapWithErrorDiffusion(const IPalette& palette, const Frames& frames, Pixels pixelAt) {
  // Entry x + 1 belongs to pixel x; entries 0 and width + 1 catch what falls
  // off the edges.
  std::vector<ColorError> rowA(frames.width + 2, ColorError{}),
      rowB(frames.width + 2, ColorError{});
  ColorError* current = rowA.data();
  ColorError* next = rowB.data();
  for (int y = 0; y < frames.height; ++y) {
    unsigned char const* source = frames.SourceRow(y);
    unsigned char const* previous = frames.PreviousRow(y);
    unsigned char* out = frames.IndexRow(y);
    next[0] = ColorError{};
    next[1] = ColorError{};
    for (int x = 0; x < frames.width; ++x) {
      const uint32_t color = pixelAt(source, x);
      int v[3];
      uint32_t query = 0;
      for (int c = 0; c < 3; ++c) {
        v[c] = std::min(std::max(int(color >> (8 * c) & 0xFF) * 16 + current[x + 1].c[c], 0), 4080);
        query |= uint32_t(std::min((v[c] + 8) >> 4, 255)) << (8 * c);
      }
      const int index = palette.PaletteValFor(ColorOf(query));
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
      out[x] = previous && color == pixelAt(previous, x) ? kUnchangedIndex
                                                         : static_cast<unsigned char>(index);
    }
    std::swap(current, next);
  }
}

template <class Pixels>
void Run(IPalette& palette, bool dither, bool newPalette, const Frames& frames, Pixels pixelAt) {
  if (newPalette) {
    palette.Clear();
    if (palette.WantsSampleEntries()) SampleChangedColors(palette, frames, pixelAt);
    palette.CreatePalette(kPaletteColors);
  }
  if (dither) MapWithErrorDiffusion(palette, frames, pixelAt);
  else MapDirectly(palette, frames, pixelAt);
}

}  // namespace

void FloydSteinbergDithering::Convert(int width, int height, unsigned char const* source,
                                      int sourceStride, int bytesPerPixel,
                                      unsigned char const* previous, int previousStride,
                                      unsigned char* indices, int indicesStride, bool newPalette) {
  const Frames frames{width,    height,         source,  sourceStride,
                      previous, previousStride, indices, indicesStride};
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (bytesPerPixel == 4) return Run(*_Palette, _Dither, newPalette, frames, PackedPixels{});
#endif
  Run(*_Palette, _Dither, newPalette, frames, AnyPixels{bytesPerPixel});
}

}  // namespace GIFMaker
