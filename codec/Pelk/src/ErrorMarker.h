// The marker pictures a decoder draws over a frame it could not decode: the
// words "Corrupt Data" (result 1) and "Bad Version" (result 2), 120 x 12
// pixels at one bit per pixel.
#pragma once

#include <cstdint>

namespace jyv {

constexpr int kMarkerWidth = 120;
constexpr int kMarkerHeight = 12;

// Draws the picture of `code` (1 or 2; other codes draw nothing) into the
// top-left 120 x 12 pixels of a picture of width x height pixels, clipped to
// it. Every byte of a pixel becomes 0xFF where the picture's bit is set and
// 0x00 where it is clear; nothing else is touched.
void drawErrorMarker(uint8_t* dst, int width, int height, int stride, int bytesPerPixel, int code);

} // namespace jyv
