#pragma once

// AVX2 members of the colour converters for the 4-byte formats, two tile rows
// per step: the bytes of the SSE2 members (the portable ones for every pixel,
// the decoders taking a Y below 16 as 16). The other formats use their SSSE3
// or SSE2 members at this level.

#include "YUVBlock16x8.h"

namespace jyv {

void RGBAtoYUV16x8_AVX2(const uint8_t* src, int stride, YUVBlock16x8& block);
void BGRAtoYUV16x8_AVX2(const uint8_t* src, int stride, YUVBlock16x8& block);

void YUVtoRGBA16x8_AVX2(uint8_t* dst, int stride, const YUVBlock16x8& block);
void YUVtoBGRA16x8_AVX2(uint8_t* dst, int stride, const YUVBlock16x8& block);
void YUVtoARGB16x8_AVX2(uint8_t* dst, int stride, const YUVBlock16x8& block);

} // namespace jyv
