#include "YUVBlock16x8_AVX2.h"
#include "Unroll.h"

#include <immintrin.h>

// Everything here has internal linkage and uses no shared inline code: this
// file alone is built for AVX2, and none of its code may stand in for code
// that runs before the processor has been asked.

namespace jyv {

namespace {

// Rows r and r + 1 of a tile side by side: the 128-bit half of each vector
// holds one row, lanes in the order of the SSE2 kernels.

// 16 bytes of row r in the low half and 16 of row r + 1 in the high half.
__m256i loadRowPair(const uint8_t* row, const uint8_t* nextRow)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(nextRow)), 1);
}

// One of Y, U, V of eight pixels per half: (k * (c - 128)) >> 8 as the high
// halves of the products, summed with the offset, shifted right by 7.
__m256i weightedSum(__m256i r, __m256i g, __m256i b, short kr, short kg, short kb, short offset)
{
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(r, _mm256_set1_epi16(kr)),
                                             _mm256_mulhi_epi16(g, _mm256_set1_epi16(kg))),
        _mm256_add_epi16(_mm256_mulhi_epi16(b, _mm256_set1_epi16(kb)), _mm256_set1_epi16(offset)));
    return _mm256_srai_epi16(sum, 7);
}

// Four-byte pixels of two rows to Y, U and V: px[q] holds pixels 4q..4q+3 of
// row r in its low half and of row r + 1 in its high half. Bytes 0 and 2 are
// taken as R and B (swapped for BGRA), byte 1 as G, byte 3 is dropped.
template <bool BGR>
void pixels32ToYUVRows(const __m256i px[4], YUVBlock16x8& block, int row)
{
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80)); // c - 128 as a signed byte
    __m256i low[2], high[2];
    JYV_UNROLL
    for (int half = 0; half < 2; ++half) {
        const __m256i a = _mm256_xor_si256(px[2 * half], flip);
        const __m256i b = _mm256_xor_si256(px[2 * half + 1], flip);
        // Bytes 0, 1 and bytes 2, 3 of each pixel as 16-bit lanes: pixels
        // 8 half .. 8 half + 7 of each row.
        low[half] = _mm256_packs_epi32(
            _mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16), _mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16));
        high[half] = _mm256_packs_epi32(_mm256_srai_epi32(a, 16), _mm256_srai_epi32(b, 16));
    }
    const __m256i highByte = _mm256_set1_epi16(static_cast<short>(0xFF00));
    __m256i y[2], u[2], v[2];
    JYV_UNROLL
    for (int half = 0; half < 2; ++half) {
        const __m256i byte0 = _mm256_slli_epi16(low[half], 8);
        const __m256i byte2 = _mm256_slli_epi16(high[half], 8);
        const __m256i r = BGR ? byte2 : byte0;
        const __m256i g = _mm256_and_si256(low[half], highByte);
        const __m256i b = BGR ? byte0 : byte2;
        y[half] = weightedSum(r, g, b, 8416, 16520, 3208, 16192);
        u[half] = weightedSum(r, g, b, -4856, -9536, 14392, 16448);
        v[half] = weightedSum(r, g, b, 14392, -12052, -2340, 16448);
    }
    // Pixels 0-7 and 8-15 of each row packed: row r, then row r + 1, which
    // follow one another in a plane.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block.y.px[row]), _mm256_packus_epi16(y[0], y[1]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block.u.px[row]), _mm256_packus_epi16(u[0], u[1]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block.v.px[row]), _mm256_packus_epi16(v[0], v[1]));
}

template <bool BGR>
void pixels32ToYUV_AVX2(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    for (int row = 0; row < 8; row += 2) {
        const uint8_t* p = src + row * stride;
        const uint8_t* q = p + stride;
        const __m256i px[4] = {loadRowPair(p, q), loadRowPair(p + 16, q + 16), loadRowPair(p + 32, q + 32),
            loadRowPair(p + 48, q + 48)};
        pixels32ToYUVRows<BGR>(px, block, row);
    }
}

// Y_U_V_to_R_G_B for rows r and r + 1: R, G and B of row r in the low halves,
// of row r + 1 in the high halves. Y below 16 counts as 16.
void yuvRowsToRGB(const YUVBlock16x8& block, int row, __m256i& r, __m256i& g, __m256i& b)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i y = _mm256_subs_epu8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.y.px[row])), _mm256_set1_epi8(16));
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.u.px[row]));
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.v.px[row]));
    const __m256i minus128 = _mm256_set1_epi16(-128);
    const __m256i four = _mm256_set1_epi16(4);
    __m256i out[3][2];
    JYV_UNROLL
    for (int half = 0; half < 2; ++half) {
        auto widen
            = [&](__m256i x) { return half ? _mm256_unpackhi_epi8(x, zero) : _mm256_unpacklo_epi8(x, zero); };
        // x * 128, then the high half of the product with k: (x * k) >> 9.
        const __m256i yy = _mm256_mulhi_epi16(_mm256_slli_epi16(widen(y), 7), _mm256_set1_epi16(4769));
        const __m256i uu = _mm256_slli_epi16(_mm256_add_epi16(widen(u), minus128), 7);
        const __m256i vv = _mm256_slli_epi16(_mm256_add_epi16(widen(v), minus128), 7);
        const __m256i base = _mm256_adds_epi16(yy, four);
        const __m256i rr = _mm256_adds_epi16(base, _mm256_mulhi_epi16(vv, _mm256_set1_epi16(6537)));
        const __m256i gg
            = _mm256_adds_epi16(_mm256_adds_epi16(base, _mm256_mulhi_epi16(uu, _mm256_set1_epi16(-1605))),
                _mm256_mulhi_epi16(vv, _mm256_set1_epi16(-3330)));
        const __m256i bb = _mm256_adds_epi16(base, _mm256_mulhi_epi16(uu, _mm256_set1_epi16(8263)));
        out[0][half] = _mm256_srai_epi16(rr, 3);
        out[1][half] = _mm256_srai_epi16(gg, 3);
        out[2][half] = _mm256_srai_epi16(bb, 3);
    }
    r = _mm256_packus_epi16(out[0][0], out[0][1]);
    g = _mm256_packus_epi16(out[1][0], out[1][1]);
    b = _mm256_packus_epi16(out[2][0], out[2][1]);
}

// Byte order of a 4-byte output pixel: 0 RGBA, 1 BGRA, 2 ARGB.
template <int ORDER>
void yuvToPixels32_AVX2(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    const __m256i alpha = _mm256_set1_epi8(static_cast<char>(0xFF));
    for (int row = 0; row < 8; row += 2) {
        __m256i r, g, b;
        yuvRowsToRGB(block, row, r, g, b);
        const __m256i c0 = ORDER == 0 ? r : ORDER == 1 ? b : alpha;
        const __m256i c1 = ORDER == 2 ? r : g;
        const __m256i c2 = ORDER == 0 ? b : ORDER == 1 ? r : g;
        const __m256i c3 = ORDER == 2 ? b : alpha;
        const __m256i lo01 = _mm256_unpacklo_epi8(c0, c1), hi01 = _mm256_unpackhi_epi8(c0, c1);
        const __m256i lo23 = _mm256_unpacklo_epi8(c2, c3), hi23 = _mm256_unpackhi_epi8(c2, c3);
        // Pixels 0-3, 4-7, 8-11, 12-15 of each row, row r in the low halves.
        const __m256i p0 = _mm256_unpacklo_epi16(lo01, lo23);
        const __m256i p1 = _mm256_unpackhi_epi16(lo01, lo23);
        const __m256i p2 = _mm256_unpacklo_epi16(hi01, hi23);
        const __m256i p3 = _mm256_unpackhi_epi16(hi01, hi23);
        uint8_t* first = dst + row * stride;
        uint8_t* second = first + stride;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(first), _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + 32), _mm256_permute2x128_si256(p2, p3, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(second), _mm256_permute2x128_si256(p0, p1, 0x31));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(second + 32), _mm256_permute2x128_si256(p2, p3, 0x31));
    }
}

} // namespace

void RGBAtoYUV16x8_AVX2(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    pixels32ToYUV_AVX2<false>(src, stride, block);
}
void BGRAtoYUV16x8_AVX2(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    pixels32ToYUV_AVX2<true>(src, stride, block);
}

void YUVtoRGBA16x8_AVX2(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    yuvToPixels32_AVX2<0>(dst, stride, block);
}
void YUVtoBGRA16x8_AVX2(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    yuvToPixels32_AVX2<1>(dst, stride, block);
}
void YUVtoARGB16x8_AVX2(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    yuvToPixels32_AVX2<2>(dst, stride, block);
}

} // namespace jyv
