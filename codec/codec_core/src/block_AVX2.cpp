#include "block.h"

#include <immintrin.h>

// Internal linkage only: this file alone is built for AVX2 (see
// YUVBlock16x8_AVX2.cpp).

namespace jyv {

namespace {

__m256i load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

} // namespace

int jyv_block_equal_16x8_32bpp_partial_AVX2(
    const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h)
{
    if (w != 16 || h <= 0)
        return jyv_block_equal_16x8_32bpp_partial(a, strideA, b, strideB, w, h);
    // A row of 16 pixels is 64 bytes, two loads from each picture.
    for (int y = 0; y < h; ++y, a += strideA, b += strideB) {
        const __m256i d = _mm256_or_si256(
            _mm256_xor_si256(load(a), load(b)), _mm256_xor_si256(load(a + 32), load(b + 32)));
        if (!_mm256_testz_si256(d, d))
            return 0;
    }
    return 1;
}

} // namespace jyv
