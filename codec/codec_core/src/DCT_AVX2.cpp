#include "DCT_AVX2.h"

#include "DCTKernels_SSE2.h"
#include "V16Pair.h"
#include "Unroll.h"

// Internal linkage only apart from the two routines: this file alone is built
// for AVX2 (see YUVBlock16x8_AVX2.cpp).

namespace jyv {

namespace {

__m256i bothHalves(const int16_t (&lanes)[8]) { return _mm256_broadcastsi128_si256(load128(lanes)); }

__m256i rowPair(const void* low, const void* high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load128(low)), load128(high), 1);
}

} // namespace

void dct_plane_16s_AVX2(const uint8_t* plane, __m256i out[8], const JyvDCT4x4Settings& settings)
{
    // Row r of the upper band beside row r of the lower band, columns 0-7
    // (left) and 8-15 (right), widened to 16 bits.
    V16Pair left[4], right[4];
    JYV_UNROLL
    for (int r = 0; r < 4; ++r) {
        const __m128i upper = load128(plane + 16 * r);
        const __m128i lower = load128(plane + 16 * (4 + r));
        left[r].v = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(upper, lower));
        right[r].v = _mm256_cvtepu8_epi16(_mm_unpackhi_epi64(upper, lower));
    }
    // The base values a, b, c in the lane order of the coefficients: {a, b}
    // repeated for even h, {b, c} for odd h.
    const __m256i baseEven = _mm256_srai_epi16(bothHalves(settings.fwdMulAB), 2);
    const __m256i baseOdd = _mm256_srai_epi16(bothHalves(settings.fwdMulBC), 2);
    V16Pair sums[2][4];
    forwardSums(left, sums[0]);
    forwardSums(right, sums[1]);
    JYV_UNROLL
    for (int pair = 0; pair < 2; ++pair)
        JYV_UNROLL
    for (int h = 0; h < 4; ++h)
        out[4 * pair + h] = _mm256_mulhrs_epi16(sums[pair][h].v, (h & 1) ? baseOdd : baseEven);
}

void idct_plane_8s_zig_AVX2(uint8_t* plane, const ZigRecords zig[2], const JyvDCT4x4Settings& settings)
{
    // Byte i of a natural-order record (h * 4 + v) comes from this record byte.
    alignas(16) static constexpr uint8_t kFromZigzag[16]
        = {0, 2, 3, 9, 1, 4, 8, 10, 5, 7, 11, 14, 6, 12, 13, 15};
    const __m256i fromZigzag = _mm256_broadcastsi128_si256(load128(kFromZigzag));
    const __m256i dcOffset = _mm256_setr_epi16(128, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0);
    const __m256i zero = _mm256_setzero_si256();
    // Record k of the upper band beside record k of the lower band, as 16-bit
    // coefficients in natural order: h = 0, 1 (low) and h = 2, 3 (high).
    __m256i low[4], high[4];
    JYV_UNROLL
    for (int k = 0; k < 4; ++k) {
        const __m256i natural = _mm256_shuffle_epi8(rowPair(zig[0].rec[k], zig[1].rec[k]), fromZigzag);
        const __m256i sign = _mm256_cmpgt_epi8(zero, natural);
        low[k] = _mm256_add_epi16(_mm256_unpacklo_epi8(natural, sign), dcOffset);
        high[k] = _mm256_unpackhi_epi8(natural, sign);
    }
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i rounding = _mm256_set1_epi16(32);
    const __m256i mulEven = bothHalves(settings.invMulDE);
    const __m256i mulOdd = bothHalves(settings.invMulEF);
    __m256i samples[2][4];
    JYV_UNROLL
    for (int pair = 0; pair < 2; ++pair) {
        const int a = 2 * pair, b = 2 * pair + 1;
        const __m256i coef[4] = {_mm256_unpacklo_epi64(low[a], low[b]), _mm256_unpackhi_epi64(low[a], low[b]),
            _mm256_unpacklo_epi64(high[a], high[b]), _mm256_unpackhi_epi64(high[a], high[b])};
        V16Pair dq[4];
        JYV_UNROLL
        for (int h = 0; h < 4; ++h) {
            // ((c * 128) * m + 65536) >> 17
            const __m256i product
                = _mm256_mulhi_epi16(_mm256_slli_epi16(coef[h], 7), (h & 1) ? mulOdd : mulEven);
            dq[h].v = _mm256_srai_epi16(_mm256_add_epi16(product, one), 1);
        }
        V16Pair rows[4];
        inverseSums(dq, rows);
        JYV_UNROLL
        for (int r = 0; r < 4; ++r)
            samples[pair][r] = _mm256_srai_epi16(_mm256_add_epi16(rows[r].v, rounding), 6);
    }
    // Columns 0-7 and 8-15 of each row packed with saturation to 0..255, then
    // clamped: row r of the upper band in the low half, of the lower band in
    // the high half.
    const __m256i lowest = _mm256_set1_epi8(16);
    const __m256i highest = _mm256_set1_epi8(static_cast<char>(239));
    __m256i bytes[4];
    JYV_UNROLL
    for (int r = 0; r < 4; ++r)
        bytes[r] = _mm256_min_epu8(
            _mm256_max_epu8(_mm256_packus_epi16(samples[0][r], samples[1][r]), lowest), highest);
    JYV_UNROLL
    for (int r = 0; r < 4; r += 2) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane + 16 * r),
            _mm256_permute2x128_si256(bytes[r], bytes[r + 1], 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane + 16 * (4 + r)),
            _mm256_permute2x128_si256(bytes[r], bytes[r + 1], 0x31));
    }
}

} // namespace jyv
