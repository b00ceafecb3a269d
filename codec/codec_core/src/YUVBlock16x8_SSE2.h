#pragma once

// SSE2 members of the colour converters: the bytes of the portable ones for
// every pixel, except that the decoders take a Y below 16 as 16.

#include "YUVBlock16x8.h"

namespace jyv {

void RGBAtoYUV16x8_SSE2(const uint8_t* src, int stride, YUVBlock16x8& block);
void BGRAtoYUV16x8_SSE2(const uint8_t* src, int stride, YUVBlock16x8& block);
void RGBtoYUV16x8_SSE2(const uint8_t* src, int stride, YUVBlock16x8& block);
void BGRtoYUV16x8_SSE2(const uint8_t* src, int stride, YUVBlock16x8& block);
void RGB565toYUV16x8_SSE2(const uint8_t* src, int stride, YUVBlock16x8& block);
void BGR555toYUV16x8_SSE2(const uint8_t* src, int stride, YUVBlock16x8& block);

void YUVtoRGBA16x8_SSE2(uint8_t* dst, int stride, const YUVBlock16x8& block);
void YUVtoBGRA16x8_SSE2(uint8_t* dst, int stride, const YUVBlock16x8& block);
void YUVtoARGB16x8_SSE2(uint8_t* dst, int stride, const YUVBlock16x8& block);
void YUVtoRGB16x8_SSE2(uint8_t* dst, int stride, const YUVBlock16x8& block);
void YUVtoBGR16x8_SSE2(uint8_t* dst, int stride, const YUVBlock16x8& block);

} // namespace jyv
