// Block comparison: whether a block of up to 16x8 pixels is byte for byte the
// same in two pictures. This is the inner loop of change detection, so every
// block width has its own fixed sequence of loads and the comparison stops at
// the first row that differs.
#pragma once

#include <cstdint>

namespace jyv {

// All comparers take (a, strideA, b, strideB, w, h) and return 1 when the
// w x h pixels at a and b are equal in every byte (alpha and spare bits
// included), 0 when they differ. A width of 0 or above 16 (taken as unsigned),
// or a height of 0 or less, compares as equal.
typedef int (*BlockEqualFunction)(const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h);

// Portable comparers for 4, 3 and 2 bytes per pixel.
int jyv_block_equal_16x8_32bpp_partial(
    const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h);
int jyv_block_equal_16x8_24bpp_partial(
    const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h);
int jyv_block_equal_16x8_16bpp_partial(
    const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h);

#if JYV_X86_VARIANTS
// SSE2 comparers: full-width blocks compare each row with 16-byte loads; the
// edge widths take the portable path. Same results as the portable ones.
int jyv_block_equal_16x8_32bpp_partial_SSE2(
    const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h);
int jyv_block_equal_16x8_24bpp_partial_SSE2(
    const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h);
int jyv_block_equal_16x8_16bpp_partial_SSE2(
    const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h);
// AVX2 comparer of full-width 32-bit blocks, 32 bytes per load; the other
// pixel sizes keep their SSE2 comparers at this level.
int jyv_block_equal_16x8_32bpp_partial_AVX2(
    const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h);
#endif

} // namespace jyv
