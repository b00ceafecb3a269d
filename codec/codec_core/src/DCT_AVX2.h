#pragma once

// AVX2 variants of the plane transforms: both 4-row bands of a plane at once,
// the upper band in the low 128-bit half of each vector and the lower band
// in the high half, each half in the layout of DCT_SSE2.h. They give exactly
// the portable results for every input the codec produces.

#include "DCT.h"

#include <immintrin.h>

namespace jyv {

// Forward transform with quantisation of a whole plane (rows 16 bytes
// apart): out[4 * pair + h], lane v of half `side` of each 128-bit half, holds
// coef[h][v] of sub-block 2 * pair + side of the band of that half. The
// rounding multiply by the base values gives (s * m + 65536) >> 17.
void dct_plane_16s_AVX2(const uint8_t* plane, __m256i out[8], const JyvDCT4x4Settings& settings);

// Rebuilds a plane (rows 16 bytes apart) from the zigzag records of its upper
// (zig[0]) and lower (zig[1]) sub-blocks, as idct_4x_16s_8s_zig_C does each
// band: limited to 0..255, then clamped to 16..239.
void idct_plane_8s_zig_AVX2(uint8_t* plane, const ZigRecords zig[2], const JyvDCT4x4Settings& settings);

} // namespace jyv
