#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace GifTest {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A BGRA (or BGR) picture, rows back to back.
struct Picture {
  Picture(int width, int height, int bytesPerPixel = 4)
      : width(width), height(height), bpp(bytesPerPixel) {
    pixels.assign(size_t(width) * height * bpp, 0);
  }
  unsigned char* At(int x, int y) { return &pixels[(size_t(y) * width + x) * bpp]; }
  const unsigned char* At(int x, int y) const { return &pixels[(size_t(y) * width + x) * bpp]; }
  void Set(int x, int y, Rgb c, uint8_t alpha = 255);
  void Fill(Rgb c) { FillRect(0, 0, width, height, c); }
  void FillRect(int left, int top, int right, int bottom, Rgb c);
  Rgb ColorAt(int x, int y) const { return Rgb{At(x, y)[2], At(x, y)[1], At(x, y)[0]}; }
  int Stride() const { return width * bpp; }
  const unsigned char* Data() const { return pixels.data(); }

  int width, height, bpp;
  std::vector<unsigned char> pixels;
};

// Smooth colours with some noise, the same for the same seed.
Picture Gradient(int width, int height, unsigned seed);

// 40 x 24 pixels of a few flat colours: a background, an 8 x 8 block at
// (blockX, 4) and a white bar.
Picture FlatScene(int blockX, Rgb block = Rgb{255, 0, 0});

// The same picture with 3 bytes a pixel.
Picture WithoutAlpha(const Picture& picture);

std::vector<uint8_t> ReadBytes(const std::string& path);

// One image of a GIF as giflib's own reader sees it.
struct DecodedImage {
  int left, top, width, height;
  int delay = -1;  // hundredths of a second; -1 without a graphic control block
  int transparentIndex = -1;
  int disposal = -1;
  std::vector<Rgb> colors;  // local colour table
  std::vector<uint8_t> indices;
};

struct DecodedGif {
  bool ok = false;
  int width = 0, height = 0;
  int loopCount = -1;  // from the NETSCAPE2.0 block; -1 when absent
  std::vector<std::string> comments;
  std::vector<DecodedImage> images;
};

DecodedGif DecodeGif(const std::string& path);

// The picture after each image, drawn over black and leaving transparent
// pixels as they were.
std::vector<std::vector<Rgb>> Composite(const DecodedGif& gif);

// The colour the median cut gives a flat colour that is alone in its cell.
Rgb CellColor(Rgb c);

// Fowler-Noll-Vo hash of a byte string, for comparing whole files.
uint64_t Fnv1a(const std::vector<uint8_t>& bytes);

}  // namespace GifTest
