#include "YUVBlock16x8_SSSE3.h"

#include "ColourKernels_SSE2.h"
#include "Unroll.h"

#include <tmmintrin.h>

namespace jyv {

namespace {

constexpr uint8_t Z = 0x80; // a shuffle entry that yields a zero byte

// SplitColors_24: byte j of each 3-byte pixel of a 48-byte row gathered from
// the row's three 16-byte thirds (component j of pixels 0-15).
alignas(16) constexpr uint8_t kGather[3][3][16] = {
    {{0, 3, 6, 9, 12, 15, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z}, {Z, Z, Z, Z, Z, Z, 2, 5, 8, 11, 14, Z, Z, Z, Z, Z},
        {Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 1, 4, 7, 10, 13}},
    {{1, 4, 7, 10, 13, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z}, {Z, Z, Z, Z, Z, 0, 3, 6, 9, 12, 15, Z, Z, Z, Z, Z},
        {Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 2, 5, 8, 11, 14}},
    {{2, 5, 8, 11, 14, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z}, {Z, Z, Z, Z, Z, 1, 4, 7, 10, 13, Z, Z, Z, Z, Z, Z},
        {Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, 3, 6, 9, 12, 15}},
};

// The three 16-byte thirds of a 48-byte row from 16 pixels of
// (byte 0, byte 1, byte 2, unused): which bytes of which pixel vector.
alignas(16) constexpr uint8_t kCompact[3][2][16] = {
    {{0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, Z, Z, Z, Z}, {Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, 1, 2, 4}},
    {{5, 6, 8, 9, 10, 12, 13, 14, Z, Z, Z, Z, Z, Z, Z, Z}, {Z, Z, Z, Z, Z, Z, Z, Z, 0, 1, 2, 4, 5, 6, 8, 9}},
    {{10, 12, 13, 14, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z},
        {Z, Z, Z, Z, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14}},
};

__m128i shuffleMask(const uint8_t (&m)[16]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); }

template <bool BGR>
void pixels24ToYUV_SSSE3(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i zero = _mm_setzero_si128();
    for (int row = 0; row < 8; ++row) {
        const uint8_t* p = src + row * stride;
        const __m128i thirds[3] = {_mm_xor_si128(loadRow(p), flip), _mm_xor_si128(loadRow(p + 16), flip),
            _mm_xor_si128(loadRow(p + 32), flip)};
        __m128i lanes[3][2];
        JYV_UNROLL
        for (int j = 0; j < 3; ++j) {
            const __m128i bytes
                = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(thirds[0], shuffleMask(kGather[j][0])),
                                   _mm_shuffle_epi8(thirds[1], shuffleMask(kGather[j][1]))),
                    _mm_shuffle_epi8(thirds[2], shuffleMask(kGather[j][2])));
            // The value into the high byte of each lane.
            lanes[j][0] = _mm_unpacklo_epi8(zero, bytes);
            lanes[j][1] = _mm_unpackhi_epi8(zero, bytes);
        }
        ComponentLanes c;
        const int red = BGR ? 2 : 0, blue = BGR ? 0 : 2;
        JYV_UNROLL
        for (int half = 0; half < 2; ++half) {
            c.r[half] = lanes[red][half];
            c.g[half] = lanes[1][half];
            c.b[half] = lanes[blue][half];
        }
        lanesToYUVRow(c, block, row);
    }
}

template <bool BGR>
void yuvToPixels24_SSSE3(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    for (int row = 0; row < 8; ++row) {
        __m128i px[4];
        decodeRowToPixels32(block, row, BGR, px);
        uint8_t* p = dst + row * stride;
        JYV_UNROLL
        for (int third = 0; third < 3; ++third) {
            // Third t takes bytes of pixel vectors t and t + 1.
            const __m128i bytes = _mm_or_si128(_mm_shuffle_epi8(px[third], shuffleMask(kCompact[third][0])),
                _mm_shuffle_epi8(px[third + 1], shuffleMask(kCompact[third][1])));
            storeRow(p + 16 * third, bytes);
        }
    }
}

} // namespace

void RGBtoYUV16x8_SSSE3(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    pixels24ToYUV_SSSE3<false>(src, stride, block);
}
void BGRtoYUV16x8_SSSE3(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    pixels24ToYUV_SSSE3<true>(src, stride, block);
}
void YUVtoRGB16x8_SSSE3(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    yuvToPixels24_SSSE3<false>(dst, stride, block);
}
void YUVtoBGR16x8_SSSE3(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    yuvToPixels24_SSSE3<true>(dst, stride, block);
}

} // namespace jyv
