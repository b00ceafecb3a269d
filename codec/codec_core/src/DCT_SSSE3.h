#pragma once

// SSSE3 variants of the 4x4 transforms, in the layouts of DCT_SSE2.h.

#include "DCT_SSE2.h"

namespace jyv {

// Forward transform with quantisation through a rounding multiply by the base
// values: (s * a + 16384) >> 15, the same as the portable formula.
void dct_4x_16s_16s_SSSE3(const V16 in[8], __m128i out[8], const JyvDCT4x4Settings& settings);

// As idct_4x_16s_8s_zig_C, the records expanded with byte shuffles.
void idct_4x_16s_8s_zig_SSSE3(uint8_t* dst, const ZigRecords& zig, const JyvDCT4x4Settings& settings);

} // namespace jyv
