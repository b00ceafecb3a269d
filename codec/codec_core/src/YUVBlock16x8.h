#pragma once

#include "cpu.h"

#include "codec_core/PixelFormat.h"

#include <cstdint>

namespace jyv {

// One 16x8 plane: 8 rows of 16 samples, row-major, 16-byte aligned.
struct alignas(16) Plane16x8 {
    uint8_t px[8][16];
};

// A 16x8 tile as full-resolution Y, U and V planes (4:4:4), one after another.
struct alignas(16) YUVBlock16x8 {
    Plane16x8 y, u, v;
};

// Converts the 16x8 tile whose top-left pixel is at src (rows `stride` bytes
// apart) into all three planes. Y lands in 16..235, U and V in 16..240.
using ToYUVFn = void (*)(const uint8_t* src, int stride, YUVBlock16x8& block);
// Writes the 16x8 tile at dst from the block; alpha, where there is one, 255.
using FromYUVFn = void (*)(uint8_t* dst, int stride, const YUVBlock16x8& block);

// The portable converters. Into YUV, per pixel with r, g, b = R, G, B - 128
// and every product shifted right by 8 before the sums:
//   Y = ((8416 r >> 8) + (16520 g >> 8) + (3208 b >> 8) + 16192) >> 7
//   U = ((-4856 r >> 8) + (-9536 g >> 8) + (14392 b >> 8) + 16448) >> 7
//   V = ((14392 r >> 8) + (-12052 g >> 8) + (-2340 b >> 8) + 16448) >> 7
// A 5-bit component counts as 8 c + 4 and the 6-bit green as 4 c + 2.
void RGBAtoYUV16x8(const uint8_t* src, int stride, YUVBlock16x8& block);
void BGRAtoYUV16x8(const uint8_t* src, int stride, YUVBlock16x8& block);
void RGBtoYUV16x8(const uint8_t* src, int stride, YUVBlock16x8& block);
void BGRtoYUV16x8(const uint8_t* src, int stride, YUVBlock16x8& block);
void RGB565toYUV16x8(const uint8_t* src, int stride, YUVBlock16x8& block);
void BGR555toYUV16x8(const uint8_t* src, int stride, YUVBlock16x8& block);

// Out of YUV: y' = ((Y - 16) * 4769) >> 9 (negative below Y 16 in this set),
//   R = (y' + 4 + ((V - 128) * 6537 >> 9)) >> 3
//   G = (y' + 4 + ((U - 128) * -1605 >> 9) + ((V - 128) * -3330 >> 9)) >> 3
//   B = (y' + 4 + ((U - 128) * 8263 >> 9)) >> 3, each clamped to 0..255.
void YUVtoRGBA16x8(uint8_t* dst, int stride, const YUVBlock16x8& block);
void YUVtoBGRA16x8(uint8_t* dst, int stride, const YUVBlock16x8& block);
void YUVtoARGB16x8(uint8_t* dst, int stride, const YUVBlock16x8& block);
void YUVtoRGB16x8(uint8_t* dst, int stride, const YUVBlock16x8& block);
void YUVtoBGR16x8(uint8_t* dst, int stride, const YUVBlock16x8& block);

// Fills the block from a tile of w columns (1..16) and h rows (1..8) of
// 2..4-byte pixels. A tile smaller than 16x8 goes through a zeroed temporary
// in which column w-1 is repeated up to the next multiple of 4 columns and
// then row h-1 (over those columns) up to the next multiple of 4 rows.
void Partial_Encode_YUV(
    ToYUVFn encoder, const uint8_t* src, int stride, YUVBlock16x8& block, int w, int h, int bytesPerPixel);

// Writes the top-left w x h pixels of the decoded tile to dst and nothing else.
void Partial_Decode_YUV(
    FromYUVFn decoder, uint8_t* dst, int stride, const YUVBlock16x8& block, int w, int h, int bytesPerPixel);

// The converter of a format at an instruction-set level, or null where the
// format has none (ARGB cannot be encoded, the 16-bit formats not decoded).
// Levels above the build's are answered with the build's best.
ToYUVFn toYUVConverter(PixelFormat format, SimdLevel level);
FromYUVFn fromYUVConverter(PixelFormat format, SimdLevel level);

} // namespace jyv
