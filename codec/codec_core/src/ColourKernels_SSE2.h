#pragma once

// Row kernels of the vector colour converters, shared by the SSE2 and SSSE3
// files; internal linkage (see V16.h). A row is 16 pixels.

#include "YUVBlock16x8.h"
#include "Unroll.h"

#include <emmintrin.h>

namespace jyv {
namespace {

inline __m128i loadRow(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void storeRow(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Components of 16 pixels, each as two vectors of eight lanes holding
// (c - 128) * 256: pixels 0-7, then 8-15.
struct ComponentLanes {
    __m128i r[2], g[2], b[2];
};

// One of Y, U, V for eight pixels: the products (k * (c - 128)) >> 8 as the
// high halves of the lanes' products, summed with the offset, shifted by 7.
inline __m128i weightedSum(const ComponentLanes& c, int half, short kr, short kg, short kb, short offset)
{
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(c.r[half], _mm_set1_epi16(kr)),
                                          _mm_mulhi_epi16(c.g[half], _mm_set1_epi16(kg))),
        _mm_add_epi16(_mm_mulhi_epi16(c.b[half], _mm_set1_epi16(kb)), _mm_set1_epi16(offset)));
    return _mm_srai_epi16(sum, 7);
}

// RR_GG_BB_to_Y_U_V: writes row `row` of the three planes.
inline void lanesToYUVRow(const ComponentLanes& c, YUVBlock16x8& block, int row)
{
    storeRow(block.y.px[row],
        _mm_packus_epi16(
            weightedSum(c, 0, 8416, 16520, 3208, 16192), weightedSum(c, 1, 8416, 16520, 3208, 16192)));
    storeRow(block.u.px[row],
        _mm_packus_epi16(
            weightedSum(c, 0, -4856, -9536, 14392, 16448), weightedSum(c, 1, -4856, -9536, 14392, 16448)));
    storeRow(block.v.px[row],
        _mm_packus_epi16(
            weightedSum(c, 0, 14392, -12052, -2340, 16448), weightedSum(c, 1, 14392, -12052, -2340, 16448)));
}

// 16 four-byte pixels (four vectors of four) to component lanes: bytes
// `first` and `third` (0 or 2) are taken as R and B, byte 1 as G, byte 3 is
// dropped.
inline ComponentLanes pixels32ToLanes(const __m128i px[4], bool bgr)
{
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80)); // c - 128 as a signed byte
    __m128i low[2], high[2];
    JYV_UNROLL
    for (int half = 0; half < 2; ++half) {
        const __m128i a = _mm_xor_si128(px[2 * half], flip);
        const __m128i b = _mm_xor_si128(px[2 * half + 1], flip);
        // Bytes 0, 1 and bytes 2, 3 of each pixel as 16-bit lanes.
        low[half] = _mm_packs_epi32(
            _mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
        high[half] = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
    }
    const __m128i highByte = _mm_set1_epi16(static_cast<short>(0xFF00));
    ComponentLanes c;
    JYV_UNROLL
    for (int half = 0; half < 2; ++half) {
        const __m128i byte0 = _mm_slli_epi16(low[half], 8);
        const __m128i byte2 = _mm_slli_epi16(high[half], 8);
        c.r[half] = bgr ? byte2 : byte0;
        c.g[half] = _mm_and_si128(low[half], highByte);
        c.b[half] = bgr ? byte0 : byte2;
    }
    return c;
}

// Y_U_V_to_R_G_B: one row of the planes to 16 bytes each of R, G and B. Y
// below 16 counts as 16 (unsigned saturation).
inline void yuvRowToRGB(const YUVBlock16x8& block, int row, __m128i& r, __m128i& g, __m128i& b)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i y = _mm_subs_epu8(loadRow(block.y.px[row]), _mm_set1_epi8(16));
    const __m128i u = loadRow(block.u.px[row]);
    const __m128i v = loadRow(block.v.px[row]);
    const __m128i minus128 = _mm_set1_epi16(-128);
    const __m128i four = _mm_set1_epi16(4);
    __m128i out[3][2];
    JYV_UNROLL
    for (int half = 0; half < 2; ++half) {
        auto widen
            = [&](__m128i x) { return half ? _mm_unpackhi_epi8(x, zero) : _mm_unpacklo_epi8(x, zero); };
        // x * 128, then the high half of the product with k: (x * k) >> 9.
        const __m128i yy = _mm_mulhi_epi16(_mm_slli_epi16(widen(y), 7), _mm_set1_epi16(4769));
        const __m128i uu = _mm_slli_epi16(_mm_add_epi16(widen(u), minus128), 7);
        const __m128i vv = _mm_slli_epi16(_mm_add_epi16(widen(v), minus128), 7);
        const __m128i base = _mm_adds_epi16(yy, four);
        const __m128i rr = _mm_adds_epi16(base, _mm_mulhi_epi16(vv, _mm_set1_epi16(6537)));
        const __m128i gg = _mm_adds_epi16(_mm_adds_epi16(base, _mm_mulhi_epi16(uu, _mm_set1_epi16(-1605))),
            _mm_mulhi_epi16(vv, _mm_set1_epi16(-3330)));
        const __m128i bb = _mm_adds_epi16(base, _mm_mulhi_epi16(uu, _mm_set1_epi16(8263)));
        out[0][half] = _mm_srai_epi16(rr, 3);
        out[1][half] = _mm_srai_epi16(gg, 3);
        out[2][half] = _mm_srai_epi16(bb, 3);
    }
    r = _mm_packus_epi16(out[0][0], out[0][1]);
    g = _mm_packus_epi16(out[1][0], out[1][1]);
    b = _mm_packus_epi16(out[2][0], out[2][1]);
}

// Interleaves four 16-byte component rows into 16 four-byte pixels.
inline void interleave4(__m128i c0, __m128i c1, __m128i c2, __m128i c3, __m128i px[4])
{
    const __m128i lo01 = _mm_unpacklo_epi8(c0, c1), hi01 = _mm_unpackhi_epi8(c0, c1);
    const __m128i lo23 = _mm_unpacklo_epi8(c2, c3), hi23 = _mm_unpackhi_epi8(c2, c3);
    px[0] = _mm_unpacklo_epi16(lo01, lo23);
    px[1] = _mm_unpackhi_epi16(lo01, lo23);
    px[2] = _mm_unpacklo_epi16(hi01, hi23);
    px[3] = _mm_unpackhi_epi16(hi01, hi23);
}

// One decoded row as 16 pixels of (first, second, third, 0) or with alpha.
inline void decodeRowToPixels32(const YUVBlock16x8& block, int row, bool bgr, __m128i px[4])
{
    __m128i r, g, b;
    yuvRowToRGB(block, row, r, g, b);
    interleave4(bgr ? b : r, g, bgr ? r : b, _mm_setzero_si128(), px);
}

} // namespace
} // namespace jyv
