/*
 * Turns a whole 16x8 plane into the coder's per-sub-block zigzag coefficients, nonzero masks and
 * sample sum, and rebuilds a plane from decoded records, with both bands handled in one AVX2 pass.
 * Byte-shuffle tables are broadcast to both 128-bit halves, so one instruction stream serves the
 * upper band in the low half and the lower band in the high half.
 */
#include "H261LikeEncoding.h"

#include "DCT_AVX2.h"
#include "PlaneCode.h"
#include "ZigzagShuffles.h"
#include "Unroll.h"

// Internal linkage only apart from the two routines: this file alone is built
// for AVX2 (see YUVBlock16x8_AVX2.cpp).

namespace jyv {

namespace {

using namespace zigzag_shuffles;

__m256i mask(const uint8_t (&m)[16])
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m)));
}

// The sum of a plane's 128 samples, two rows per load.
uint32_t planeSum_AVX2(const Plane16x8& plane)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i sums = zero;
    // Each 32-byte load spans rows r and r + 1, because rows lie 16 bytes apart. sad against zero
    // sums each group of 8 bytes into a 64-bit lane, at most 128 * 255 = 32640 in all.
    JYV_UNROLL
    for (int r = 0; r < 8; r += 2)
        sums = _mm256_add_epi64(
            sums, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane.px[r])), zero));
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(half) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(half, half)));
}

void forwardPlane_AVX2(const Plane16x8& plane, const JyvDCT4x4Settings& settings, PlaneCoefficients& out)
{
    const __m256i firstFromLow = mask(kFirstFromLow), firstFromHigh = mask(kFirstFromHigh);
    const __m256i secondFromLow = mask(kSecondFromLow), secondFromHigh = mask(kSecondFromHigh);
    const __m256i zero = _mm256_setzero_si256();
    __m256i coef[8];
    dct_plane_16s_AVX2(plane.px[0], coef, settings);
    JYV_UNROLL
    for (int j = 0; j < 4; ++j) {
        // Sub-block j of the upper band in the low halves, j + 4 in the high.
        const __m256i* c = coef + 4 * (j / 2);
        const bool right = j % 2 != 0;
        // unpacklo takes half 0, the left sub-block of the pair, and unpackhi takes half 1. low
        // holds rows h = 0 and 1 of that sub-block, and high holds rows 2 and 3.
        const __m256i low = right ? _mm256_unpackhi_epi64(c[0], c[1]) : _mm256_unpacklo_epi64(c[0], c[1]);
        const __m256i high = right ? _mm256_unpackhi_epi64(c[2], c[3]) : _mm256_unpacklo_epi64(c[2], c[3]);
        const __m256i first = _mm256_or_si256(
            _mm256_shuffle_epi8(low, firstFromLow), _mm256_shuffle_epi8(high, firstFromHigh));
        const __m256i second = _mm256_or_si256(
            _mm256_shuffle_epi8(low, secondFromLow), _mm256_shuffle_epi8(high, secondFromHigh));
        // first holds zigzag entries 0..7 and second holds 8..15, with sub-block j in the low
        // halves and j + 4 in the high halves. So 0x20 joins the low halves and 0x31 joins the
        // high halves.
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out.zz[j]), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out.zz[j + 4]), _mm256_permute2x128_si256(first, second, 0x31));
        const __m256i zeros
            = _mm256_packs_epi16(_mm256_cmpeq_epi16(first, zero), _mm256_cmpeq_epi16(second, zero));
        // After the byte pack, bits 0..15 flag zero entries of sub-block j and bits 16..31 flag
        // those of j + 4. Inverting turns them into nonzero flags.
        const unsigned nonzero = ~static_cast<unsigned>(_mm256_movemask_epi8(zeros));
        // Bit 0 of each sub-block's 16 was the DC.
        out.nonzero[j] = static_cast<uint16_t>((nonzero & 0xFFFFu) >> 1);
        // Example: if only zz[3] of sub-block j + 4 is nonzero, bit 19 is set, and >> 17 turns it
        // into mask bit 2, the p of zz[1 + p].
        out.nonzero[j + 4] = static_cast<uint16_t>(nonzero >> 17);
    }
    out.sampleSum = planeSum_AVX2(plane);
}

void inversePlane_AVX2(Plane16x8& plane, const ZigRecords zig[2], const JyvDCT4x4Settings& settings)
{
    idct_plane_8s_zig_AVX2(plane.px[0], zig, settings);
}

} // namespace

JYV_DEFINE_PLANE_CODER(AVX2)

} // namespace jyv
