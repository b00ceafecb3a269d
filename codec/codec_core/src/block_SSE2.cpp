/*
 * SSE2 comparers for full-width blocks. blockEqual_SSE2 sends any width other than 16, or a height
 * of 0 or less, to the portable comparer it is handed. Otherwise fullRowsEqual XORs the two rows
 * 16 bytes at a time, ORs the differences together, and returns 0 at the first row whose OR is not
 * zero.
 */
#include "block.h"

#include <emmintrin.h>

namespace jyv {

namespace {

inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Nonzero where the 16 bytes at a and b differ.
inline __m128i diff16(const uint8_t* a, const uint8_t* b) { return _mm_xor_si128(load(a), load(b)); }

// Each zero byte sets one of the 16 mask bits, so 0xFFFF means every byte of the vector is zero.
inline bool isZero(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF; }

// Full rows of kRowBytes (32, 48 or 64) bytes, compared 16 bytes at a time.
template <int kRowBytes>
int fullRowsEqual(const uint8_t* a, int strideA, const uint8_t* b, int strideB, int h)
{
    for (int y = 0; y < h; ++y, a += strideA, b += strideB) {
        __m128i d = _mm_or_si128(diff16(a, b), diff16(a + 16, b + 16));
        // kRowBytes is 32, 48 or 64 for 2, 3 or 4 bytes per pixel. The tests are on a template
        // constant, so each instantiation keeps only the loads its row needs: 48 bytes take three.
        if (kRowBytes >= 48)
            d = _mm_or_si128(d, diff16(a + 32, b + 32));
        if (kRowBytes >= 64)
            d = _mm_or_si128(d, diff16(a + 48, b + 48));
        if (!isZero(d))
            return 0;
    }
    return 1;
}

template <int kBytesPerPixel>
int blockEqual_SSE2(
    const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h, BlockEqualFunction portable)
{
    if (w != 16 || h <= 0)
        return portable(a, strideA, b, strideB, w, h);
    return fullRowsEqual<16 * kBytesPerPixel>(a, strideA, b, strideB, h);
}

} // namespace

int jyv_block_equal_16x8_32bpp_partial_SSE2(
    const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h)
{
    return blockEqual_SSE2<4>(a, strideA, b, strideB, w, h, jyv_block_equal_16x8_32bpp_partial);
}

int jyv_block_equal_16x8_24bpp_partial_SSE2(
    const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h)
{
    return blockEqual_SSE2<3>(a, strideA, b, strideB, w, h, jyv_block_equal_16x8_24bpp_partial);
}

int jyv_block_equal_16x8_16bpp_partial_SSE2(
    const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h)
{
    return blockEqual_SSE2<2>(a, strideA, b, strideB, w, h, jyv_block_equal_16x8_16bpp_partial);
}

} // namespace jyv
