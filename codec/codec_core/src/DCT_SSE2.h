#pragma once

// SSE2 variants of the 4x4 transforms. They work on the four sub-blocks of a
// 4-row band of a plane at once, in 16-bit lanes, and give exactly the
// portable results for every input the codec produces.
//
// Samples of a band: eight vectors, rows 0..3 of columns 0..7, then rows 0..3
// of columns 8..15. Coefficients: eight vectors, coef[h][v] of sub-block k in
// vector 4 * (k / 2) + h, half k % 2 (lanes 0..3 or 4..7), lane v of the half.

#include "DCT.h"
#include "V16.h"

#include <emmintrin.h>

namespace jyv {

// Forward transform with quantisation: (s * m + 65536) >> 17 taken as the
// high half of s * m, plus 1, shifted right by 1.
void dct_4x_16s_16s_SSE2(const V16 in[8], __m128i out[8], const JyvDCT4x4Settings& settings);

// Dequantisation and inverse transform into 16-bit samples, not yet limited.
void idct_4x_16s_16s_SSE2(V16 out[8], const __m128i coef[8], const JyvDCT4x4Settings& settings);

// Expands four zigzag records into coefficients and transforms them back.
void idct_4x_16s_16s_zig_SSE2(V16 out[8], const ZigRecords& zig, const JyvDCT4x4Settings& settings);

// As idct_4x_16s_8s_zig_C: packed to bytes with saturation, then clamped.
void idct_4x_16s_8s_zig_SSE2(uint8_t* dst, const ZigRecords& zig, const JyvDCT4x4Settings& settings);

// Clamps 64 bytes to 16..239.
void clampPixelValues_8u_SSE2(__m128i p[4]);

// Packs a band's 16-bit samples to bytes with saturation (0..255), clamps
// them to 16..239 and stores the four 16-byte rows at dst.
void storeClampedBand_SSE2(uint8_t* dst, const V16 samples[8]);

} // namespace jyv
