#include "DCT_SSSE3.h"

#include "DCTKernels_SSE2.h"
#include "Unroll.h"

#include <tmmintrin.h>

namespace jyv {

void dct_4x_16s_16s_SSSE3(const V16 in[8], __m128i out[8], const JyvDCT4x4Settings& settings)
{
    // The base values a, b, c in the lane order of the coefficients:
    // {a, b} repeated for even h, {b, c} for odd h.
    const __m128i baseEven = _mm_srai_epi16(load128(settings.fwdMulAB), 2);
    const __m128i baseOdd = _mm_srai_epi16(load128(settings.fwdMulBC), 2);
    JYV_UNROLL
    for (int pair = 0; pair < 2; ++pair) {
        V16 sums[4];
        forwardSums(in + 4 * pair, sums);
        JYV_UNROLL
        for (int h = 0; h < 4; ++h)
            out[4 * pair + h] = _mm_mulhrs_epi16(sums[h].v, (h & 1) ? baseOdd : baseEven);
    }
}

void idct_4x_16s_8s_zig_SSSE3(uint8_t* dst, const ZigRecords& zig, const JyvDCT4x4Settings& settings)
{
    // Byte i of a natural-order record (h * 4 + v) comes from this record byte.
    alignas(16) static constexpr uint8_t kFromZigzag[16]
        = {0, 2, 3, 9, 1, 4, 8, 10, 5, 7, 11, 14, 6, 12, 13, 15};
    const __m128i fromZigzag = _mm_load_si128(reinterpret_cast<const __m128i*>(kFromZigzag));
    const __m128i dcOffset = _mm_setr_epi16(128, 0, 0, 0, 0, 0, 0, 0);
    const __m128i zero = _mm_setzero_si128();
    __m128i low[4], high[4];
    JYV_UNROLL
    for (int k = 0; k < 4; ++k) {
        const __m128i natural = _mm_shuffle_epi8(load128(zig.rec[k]), fromZigzag);
        const __m128i sign = _mm_cmpgt_epi8(zero, natural);
        low[k] = _mm_add_epi16(_mm_unpacklo_epi8(natural, sign), dcOffset);
        high[k] = _mm_unpackhi_epi8(natural, sign);
    }
    __m128i coef[8];
    JYV_UNROLL
    for (int pair = 0; pair < 2; ++pair) {
        const int a = 2 * pair, b = 2 * pair + 1;
        coef[4 * pair + 0] = _mm_unpacklo_epi64(low[a], low[b]);
        coef[4 * pair + 1] = _mm_unpackhi_epi64(low[a], low[b]);
        coef[4 * pair + 2] = _mm_unpacklo_epi64(high[a], high[b]);
        coef[4 * pair + 3] = _mm_unpackhi_epi64(high[a], high[b]);
    }
    V16 samples[8];
    idct_4x_16s_16s_SSE2(samples, coef, settings);
    storeClampedBand_SSE2(dst, samples);
}

} // namespace jyv
