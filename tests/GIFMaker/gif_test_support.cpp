/*
 * Helpers for the GIF tests: Picture stores blue, green, red and optional alpha bytes, with
 * generators for seeded noisy gradients and flat scenes. DecodeGif reads a file through giflib's
 * DGifSlurp into plain structs, taking for each image its placement, graphic control values, local
 * colour table and raw indices, and gathering comments and the loop count. Composite replays those
 * images over a black canvas, while CellColor and Fnv1a give expected colours and whole-file
 * digests.
 */
#include "gif_test_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace GifTest {

// Alpha is written only when the picture has a fourth byte, so 3-byte pictures ignore it.
void Picture::Set(int x, int y, Rgb c, uint8_t alpha) {
  unsigned char* p = At(x, y);
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
  if (bpp > 3) p[3] = alpha;
}

void Picture::FillRect(int left, int top, int right, int bottom, Rgb c) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) Set(x, y, c);
}

Picture Gradient(int width, int height, unsigned seed) {
  Picture picture(width, height);
  // The state steps once per pixel in row order, so the same seed and size give the same picture;
  // noise is its top four bits minus 8, from -8 to 7, added to each channel and clamped to 0..255.
  unsigned state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = int(state >> 28) - 8;
      auto level = [&](int v) { return uint8_t(std::min(std::max(v + noise, 0), 255)); };
      picture.Set(x, y,
                  Rgb{level(x * 255 / width), level(y * 255 / height),
                      level((x + y + int(seed)) * 3 % 256)});
    }
  return picture;
}

Picture FlatScene(int blockX, Rgb block) {
  Picture picture(40, 24);
  picture.Fill(Rgb{30, 60, 90});
  picture.FillRect(blockX, 4, blockX + 8, 12, block);
  picture.FillRect(0, 20, 40, 22, Rgb{255, 255, 255});
  return picture;
}

Picture WithoutAlpha(const Picture& picture) {
  Picture packed(picture.width, picture.height, 3);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) packed.Set(x, y, picture.ColorAt(x, y));
  return packed;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// Comments are kept whole as strings; a NETSCAPE2.0 block followed by a 3-byte sub-block starting
// with 1 gives the loop count from the next two bytes, low byte first, so bytes 1, 0, 0 give 0,
// and a later such block overwrites it.
void ReadExtensions(int count, const ExtensionBlock* blocks, DecodedGif& gif) {
  for (int i = 0; i < count; ++i) {
    const ExtensionBlock& block = blocks[i];
    const char* bytes = reinterpret_cast<const char*>(block.Bytes);
    if (block.Function == COMMENT_EXT_FUNC_CODE) gif.comments.emplace_back(bytes, block.ByteCount);
    if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
        memcmp(bytes, "NETSCAPE2.0", 11) == 0 && i + 1 < count && blocks[i + 1].ByteCount == 3 &&
        blocks[i + 1].Bytes[0] == 1)
      gif.loopCount = blocks[i + 1].Bytes[1] | blocks[i + 1].Bytes[2] << 8;
  }
}

}  // namespace

DecodedGif DecodeGif(const std::string& path) {
  DecodedGif gif;
  int error = 0;
  GifFileType* file = DGifOpenFileName(path.c_str(), &error);
  // An unopenable file gives ok false and no images; a failed DGifSlurp also leaves ok false but
  // still closes the file.
  if (!file) return gif;
  if (DGifSlurp(file) == GIF_OK) {
    gif.ok = true;
    gif.width = file->SWidth;
    gif.height = file->SHeight;
    for (int i = 0; i < file->ImageCount; ++i) {
      const SavedImage& saved = file->SavedImages[i];
      ReadExtensions(saved.ExtensionBlockCount, saved.ExtensionBlocks, gif);
      DecodedImage image;
      image.left = saved.ImageDesc.Left;
      image.top = saved.ImageDesc.Top;
      image.width = saved.ImageDesc.Width;
      image.height = saved.ImageDesc.Height;
      GraphicsControlBlock gcb;
      if (DGifSavedExtensionToGCB(file, i, &gcb) == GIF_OK) {
        image.delay = gcb.DelayTime;
        image.transparentIndex = gcb.TransparentColor;
        image.disposal = gcb.DisposalMode;
      }
      // Only the local colour table is read; without one, colors stays empty.
      if (const ColorMapObject* map = saved.ImageDesc.ColorMap)
        for (int c = 0; c < map->ColorCount; ++c)
          image.colors.push_back(
              Rgb{map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
      image.indices.assign(saved.RasterBits, saved.RasterBits + size_t(image.width) * image.height);
      gif.images.push_back(image);
    }
    ReadExtensions(file->ExtensionBlockCount, file->ExtensionBlocks, gif);
  }
  DGifCloseFile(file, &error);
  return gif;
}

// Each image is drawn over the canvas left by the ones before, skipping its transparent index, and
// a copy is taken after each; an index past the colour table makes at() throw.
std::vector<std::vector<Rgb>> Composite(const DecodedGif& gif) {
  std::vector<std::vector<Rgb>> frames;
  std::vector<Rgb> canvas(size_t(gif.width) * gif.height, Rgb{0, 0, 0});
  for (const DecodedImage& image : gif.images) {
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const int index = image.indices[size_t(y) * image.width + x];
        if (index != image.transparentIndex)
          canvas[size_t(image.top + y) * gif.width + image.left + x] = image.colors.at(index);
      }
    frames.push_back(canvas);
  }
  return frames;
}

// Red and green fall into cells 4 wide and blue into cells 8 wide, each replaced by its cell's
// middle: (30, 60, 90) gives (30, 62, 92).
Rgb CellColor(Rgb c) {
  return Rgb{uint8_t(c.r / 4 * 4 + 2), uint8_t(c.g / 4 * 4 + 2), uint8_t(c.b / 8 * 8 + 4)};
}

// Each byte is XORed in before the multiply; an empty input gives the starting value.
uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

}  // namespace GifTest
