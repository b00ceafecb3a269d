#pragma once

// SSSE3 members of the colour converters for the 3-byte formats; the other
// formats use their SSE2 members at this level.

#include "YUVBlock16x8.h"

namespace jyv {

void RGBtoYUV16x8_SSSE3(const uint8_t* src, int stride, YUVBlock16x8& block);
void BGRtoYUV16x8_SSSE3(const uint8_t* src, int stride, YUVBlock16x8& block);
void YUVtoRGB16x8_SSSE3(uint8_t* dst, int stride, const YUVBlock16x8& block);
void YUVtoBGR16x8_SSSE3(uint8_t* dst, int stride, const YUVBlock16x8& block);

} // namespace jyv
