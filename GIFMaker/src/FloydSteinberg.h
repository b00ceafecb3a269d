#pragma once

#include "Palette.h"

namespace GIFMaker {

// Turns a full-colour frame into palette indices, directly or with
// Floyd-Steinberg error diffusion (in sixteenths of a colour level). Pixels
// whose colour equals the previous frame's get index 255, the GIF writer's
// transparent index; the palettes it builds hold at most 255 colours.
class FloydSteinbergDithering {
 public:
  // `palette` is not owned and must outlive the object.
  FloydSteinbergDithering(IPalette* palette, bool dither) : _Palette(palette), _Dither(dither) {}

  // Pixel (x, y) lies at source + y * sourceStride + x * bytesPerPixel (blue,
  // green, red first), at the same place in `previous` (null: no pixel counts
  // as unchanged); its index goes to indices + y * indicesStride + x. With
  // `newPalette` the palette is first rebuilt from the changed pixels.
  void Convert(int width, int height, unsigned char const* source, int sourceStride,
               int bytesPerPixel, unsigned char const* previous, int previousStride,
               unsigned char* indices, int indicesStride, bool newPalette);

 private:
  IPalette* _Palette;
  bool _Dither;
};

}  // namespace GIFMaker
