/*
 * Runs the 4x4 transforms of one 4-row band in SSE2, four sub-blocks per call, in the layouts of
 * DCT_SSE2.h. The zigzag path expands byte records into coefficient vectors. The inverse
 * dequantises and rounds around the shared kernels. The store stage packs, clamps and writes four
 * rows 16 bytes apart.
 */
#include "DCT_SSE2.h"

#include "DCTKernels_SSE2.h"
#include "Unroll.h"

namespace jyv {

namespace {

__m128i lanes(const int16_t (&values)[8]) { return load128(values); }

} // namespace

void dct_4x_16s_16s_SSE2(const V16 in[8], __m128i out[8], const JyvDCT4x4Settings& settings)
{
    const __m128i one = _mm_set1_epi16(1);
    const __m128i mulEven = lanes(settings.fwdMulAB); // h even: v even 4a, v odd 4b
    const __m128i mulOdd = lanes(settings.fwdMulBC); // h odd: v even 4b, v odd 4c
    JYV_UNROLL
    for (int pair = 0; pair < 2; ++pair) {
        V16 sums[4];
        forwardSums(in + 4 * pair, sums);
        JYV_UNROLL
        for (int h = 0; h < 4; ++h) {
            // mulhi keeps bits 16..31 of s * m, and adding 1 before the shift by 1 rounds off bit
            // 16, which gives the header's formula. Example: s * m = 196608 gives high 3, then (3
            // + 1) >> 1 = 2, the same as (196608 + 65536) >> 17.
            const __m128i high = _mm_mulhi_epi16(sums[h].v, (h & 1) ? mulOdd : mulEven);
            out[4 * pair + h] = _mm_srai_epi16(_mm_add_epi16(high, one), 1);
        }
    }
}

void idct_4x_16s_16s_SSE2(V16 out[8], const __m128i coef[8], const JyvDCT4x4Settings& settings)
{
    const __m128i one = _mm_set1_epi16(1);
    const __m128i rounding = _mm_set1_epi16(32);
    const __m128i mulEven = lanes(settings.invMulDE);
    const __m128i mulOdd = lanes(settings.invMulEF);
    JYV_UNROLL
    for (int pair = 0; pair < 2; ++pair) {
        V16 dq[4];
        JYV_UNROLL
        for (int h = 0; h < 4; ++h) {
            // ((c * 128) * m + 65536) >> 17
            const __m128i high
                = _mm_mulhi_epi16(_mm_slli_epi16(coef[4 * pair + h], 7), (h & 1) ? mulOdd : mulEven);
            dq[h].v = _mm_srai_epi16(_mm_add_epi16(high, one), 1);
        }
        V16 rows[4];
        inverseSums(dq, rows);
        JYV_UNROLL
        for (int r = 0; r < 4; ++r)
            out[4 * pair + r].v = _mm_srai_epi16(_mm_add_epi16(rows[r].v, rounding), 6);
    }
}

void idct_4x_16s_16s_zig_SSE2(V16 out[8], const ZigRecords& zig, const JyvDCT4x4Settings& settings)
{
    // Each record back into natural order (h * 4 + v), the DC plus 128.
    alignas(16) int16_t natural[4][16];
    JYV_UNROLL
    for (int k = 0; k < 4; ++k) {
        const int8_t* rec = zig.rec[k];
        // Records hold the DC less 128, so this restores 0..255. With AC bytes in -128..127, every
        // c * 128 in the inverse still fits 16 bits (255 * 128 = 32640).
        natural[k][0] = static_cast<int16_t>(rec[0] + 128);
        JYV_UNROLL
        for (int p = 0; p < 15; ++p)
            natural[k][kZigzag[p]] = rec[1 + p];
    }
    __m128i coef[8];
    JYV_UNROLL
    for (int pair = 0; pair < 2; ++pair) {
        const int16_t* a = natural[2 * pair];
        const int16_t* b = natural[2 * pair + 1];
        JYV_UNROLL
        for (int h = 0; h < 4; ++h)
            coef[4 * pair + h]
                = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + 4 * h)),
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + 4 * h)));
    }
    idct_4x_16s_16s_SSE2(out, coef, settings);
}

void clampPixelValues_8u_SSE2(__m128i p[4])
{
    const __m128i low = _mm_set1_epi8(16);
    const __m128i high = _mm_set1_epi8(static_cast<char>(239));
    JYV_UNROLL
    for (int i = 0; i < 4; ++i)
        p[i] = _mm_min_epu8(_mm_max_epu8(p[i], low), high);
}

void storeClampedBand_SSE2(uint8_t* dst, const V16 samples[8])
{
    __m128i rows[4];
    JYV_UNROLL
    for (int r = 0; r < 4; ++r)
        rows[r] = _mm_packus_epi16(samples[r].v, samples[4 + r].v);
    clampPixelValues_8u_SSE2(rows);
    JYV_UNROLL
    for (int r = 0; r < 4; ++r)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * r), rows[r]);
}

void idct_4x_16s_8s_zig_SSE2(uint8_t* dst, const ZigRecords& zig, const JyvDCT4x4Settings& settings)
{
    V16 samples[8];
    idct_4x_16s_16s_zig_SSE2(samples, zig, settings);
    storeClampedBand_SSE2(dst, samples);
}

} // namespace jyv
