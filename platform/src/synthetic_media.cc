// The pictures and sound of synthetic tracks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pp_stub/tracks.h"

namespace pp_stub {

namespace {

struct Rgb {
  int r, g, b;
};

// Fixed-point weights scaled by 256, with 128 added to round before the shift, then the offset:
// black (0,0,0) gives (128>>8)+16 = 16 here and 128 in both difference planes.
uint8_t LumaOf(Rgb c) { return uint8_t(((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16); }
uint8_t BlueDifferenceOf(Rgb c) {
  return uint8_t(((-38 * c.r - 74 * c.g + 112 * c.b + 128) >> 8) + 128);
}
uint8_t RedDifferenceOf(Rgb c) {
  return uint8_t(((112 * c.r - 94 * c.g - 18 * c.b + 128) >> 8) + 128);
}

// Where the moving block of frame `index` lies, and its colour.
struct Block {
  int x, y, side;
  Rgb colour;
  bool Covers(int px, int py) const { return px >= x && px < x + side && py >= y && py < y + side; }
};

Block BlockOf(int width, int height, uint64_t index) {
  // The block is 16 pixels square, capped at the smaller side and never below 1; it moves 8 pixels
  // per frame, wrapping over width-side+1 positions, and its grey steps 37 per frame modulo 256.
  // For 64x48 and index 7: side 16, x = 56 % 49 = 7, grey 259 % 256 = 3, y = 16.
  const int side = std::max(1, std::min(16, std::min(width, height)));
  const int x = static_cast<int>((index * 8) % uint64_t(std::max(1, width - side + 1)));
  const int grey = static_cast<int>((index * 37) % 256);
  return {x, (height - side) / 2, side, {grey, grey, grey}};
}

Rgb BarAt(int x, int width) {
  static const Rgb kBars[8] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                               {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  // Eight bars of equal width; index x*8/width is computed in 64 bits, and x in [0, width) keeps
  // it in 0..7, e.g. width 100 with x 99 gives 7.
  return kBars[int64_t{x} * 8 / std::max(1, width)];
}

Rgb PixelAt(int x, int y, int width, const Block& block) {
  return block.Covers(x, y) ? block.colour : BarAt(x, width);
}

// Fills a plane of `columns` x `rows` bytes: every row is the bar row except
// those the block crosses, so rows are copied rather than computed.
template <typename Value>
void FillPlane(uint8_t* plane, int columns, int rows, int step, int width, const Block& block,
               Value value) {
  std::vector<uint8_t> bar_row(static_cast<size_t>(columns));
  // With step 2 each chroma sample is taken from the picture pixel at twice its column and row,
  // the top-left pixel of its 2x2 cell.
  for (int x = 0; x < columns; ++x) bar_row[size_t(x)] = value(BarAt(x * step, width));
  for (int y = 0; y < rows; ++y) {
    uint8_t* row = plane + size_t(y) * size_t(columns);
    std::memcpy(row, bar_row.data(), bar_row.size());
    // Only rows that may meet the block are recomputed pixel by pixel; all others keep the copied
    // bar row.
    if (y * step < block.y - step || y * step >= block.y + block.side) continue;
    for (int x = 0; x < columns; ++x) row[x] = value(PixelAt(x * step, y * step, width, block));
  }
}

}  // namespace

size_t PackedFrameSize(PP_VideoFrame_Format format, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  const size_t w = size_t(width), h = size_t(height);
  switch (format) {
    case PP_VIDEOFRAME_FORMAT_I420:
    // Planar formats hold full-size luma plus two chroma planes with each side rounded up: 5x3
    // gives 15 + 2*3*2 = 27 bytes. Any other format yields 0, so its frame data stays empty.
    case PP_VIDEOFRAME_FORMAT_YV12: return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    case PP_VIDEOFRAME_FORMAT_BGRA: return w * h * 4;
    default: return 0;
  }
}

std::vector<uint8_t> BarsFrameData(PP_VideoFrame_Format format, int32_t width, int32_t height,
                                   uint64_t index) {
  std::vector<uint8_t> data(PackedFrameSize(format, width, height));
  if (data.empty()) return data;
  const Block block = BlockOf(width, height, index);
  if (format == PP_VIDEOFRAME_FORMAT_BGRA) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const Rgb c = PixelAt(x, y, width, block);
        // Bytes are stored blue, green, red, then an opaque alpha of 255.
        uint8_t* p = &data[(size_t(y) * size_t(width) + size_t(x)) * 4];
        p[0] = uint8_t(c.b);
        p[1] = uint8_t(c.g);
        p[2] = uint8_t(c.r);
        p[3] = 255;
      }
    }
    return data;
  }
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  uint8_t* luma = data.data();
  uint8_t* first = luma + size_t(width) * size_t(height);
  uint8_t* second = first + size_t(cw) * size_t(ch);
  const bool yv12 = format == PP_VIDEOFRAME_FORMAT_YV12;
  FillPlane(luma, width, height, 1, width, block, LumaOf);
  // YV12 puts the red-difference plane first and I420 the blue-difference plane, so only the plane
  // order changes.
  FillPlane(yv12 ? second : first, cw, ch, 2, width, block, BlueDifferenceOf);
  FillPlane(yv12 ? first : second, cw, ch, 2, width, block, RedDifferenceOf);
  return data;
}

std::vector<int16_t> ToneSamples(int32_t sample_rate, int32_t channels, double frequency,
                                 int64_t first, int64_t frames) {
  // A negative frame count gives an empty buffer; every channel of a frame gets the same
  // interleaved value.
  std::vector<int16_t> samples(size_t(std::max<int64_t>(frames, 0)) * size_t(channels));
  const double step = 2.0 * M_PI * frequency / sample_rate;
  for (int64_t i = 0; i < frames; ++i) {
    // The phase comes from the absolute sample index first+i, so consecutive buffers continue the
    // wave without a jump; the amplitude is 8192 of the int16 range.
    const auto value = int16_t(std::lround(8192.0 * std::sin(step * double(first + i))));
    for (int c = 0; c < channels; ++c) samples[size_t(i) * size_t(channels) + size_t(c)] = value;
  }
  return samples;
}

}  // namespace pp_stub
