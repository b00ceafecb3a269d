/*
 * SSE2 converters between 16x8 tiles and YUVBlock16x8 planes, one tile row per step. Each encoder
 * only brings a row's 16 pixels into the lanes that lanesToYUVRow takes and then calls it. 4-byte
 * pixels are loaded straight, 3-byte pixels are spread to 4 bytes first, and 16-bit pixels are
 * split into scaled components. The decoders take a row from the ColourKernels_SSE2.h helpers and
 * store it as 4-byte or 3-byte pixels. The template arguments pick the channel order.
 */
#include "YUVBlock16x8_SSE2.h"

#include "ColourKernels_SSE2.h"
#include "Unroll.h"

#include <cstring>

namespace jyv {

namespace {

template <bool BGR>
void pixels32ToYUV_SSE2(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    for (int row = 0; row < 8; ++row) {
        const uint8_t* p = src + row * stride;
        // Four 16-byte loads cover the row's 64 bytes, four pixels each.
        const __m128i px[4] = {loadRow(p), loadRow(p + 16), loadRow(p + 32), loadRow(p + 48)};
        lanesToYUVRow(pixels32ToLanes(px, BGR), block, row);
    }
}

// Memory_24_to_Register_32: four 3-byte pixels at the start of x as four
// 32-bit lanes (byte 0, byte 1, byte 2, 0).
__m128i spread24(__m128i x)
{
    // Each mask keeps bytes 0-2 of one 32-bit lane. Shifting x left by k bytes first moves pixel
    // k's bytes 3k..3k+2 to bytes 4k..4k+2, so pixel 2's bytes 6-8 land at 8-10. Bytes 12-15 of x
    // are never used.
    const __m128i lane0 = _mm_setr_epi32(0x00FFFFFF, 0, 0, 0);
    const __m128i lane1 = _mm_setr_epi32(0, 0x00FFFFFF, 0, 0);
    const __m128i lane2 = _mm_setr_epi32(0, 0, 0x00FFFFFF, 0);
    const __m128i lane3 = _mm_setr_epi32(0, 0, 0, 0x00FFFFFF);
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(x, lane0), _mm_and_si128(_mm_slli_si128(x, 1), lane1)),
        _mm_or_si128(_mm_and_si128(_mm_slli_si128(x, 2), lane2), _mm_and_si128(_mm_slli_si128(x, 3), lane3)));
}

template <bool BGR>
void pixels24ToYUV_SSE2(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    for (int row = 0; row < 8; ++row) {
        const uint8_t* p = src + row * stride;
        // Loads at 0, 12, 24 and 32 read exactly the row's 48 bytes; the
        // last one holds pixels 12-15 four bytes in.
        const __m128i px[4] = {spread24(loadRow(p)), spread24(loadRow(p + 12)), spread24(loadRow(p + 24)),
            spread24(_mm_srli_si128(loadRow(p + 32), 4))};
        lanesToYUVRow(pixels32ToLanes(px, BGR), block, row);
    }
}

// 16-bit pixels: each component moved to the top of its lane and offset so
// that a 5-bit c counts as (8 c + 4 - 128) * 256 and a 6-bit one as
// (4 c + 2 - 128) * 256.
template <bool RGB565>
void pixels16ToYUV_SSE2(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    // As 16-bit lanes, 0x8400 is -124 * 256 and 0x8200 is -126 * 256. The adds wrap, so a 5-bit 31
    // at the top of a lane (0xF800) plus 0x8400 comes to 0x7C00, which is 124 * 256 = (8 * 31 + 4
    // - 128) * 256.
    const __m128i offset5 = _mm_set1_epi16(static_cast<short>(0x8400));
    const __m128i offset6 = _mm_set1_epi16(static_cast<short>(0x8200));
    for (int row = 0; row < 8; ++row) {
        const uint8_t* p = src + row * stride;
        ComponentLanes c;
        JYV_UNROLL
        for (int half = 0; half < 2; ++half) {
            const __m128i w = loadRow(p + 16 * half);
            if (RGB565) {
                // Shifting by 11 leaves only bits 0-4, now at bits 11-15, as c * 2048. The B mask
                // 0xF800 already sits there, and green's 0x07E0 shifted by 5 lands at bits 10-15
                // as 4c * 256.
                c.r[half] = _mm_add_epi16(_mm_slli_epi16(w, 11), offset5);
                c.g[half]
                    = _mm_add_epi16(_mm_slli_epi16(_mm_and_si128(w, _mm_set1_epi16(0x07E0)), 5), offset6);
                c.b[half]
                    = _mm_add_epi16(_mm_and_si128(w, _mm_set1_epi16(static_cast<short>(0xF800))), offset5);
            } else {
                c.b[half] = _mm_add_epi16(_mm_slli_epi16(w, 11), offset5);
                // Bits 5-9 shifted by 6 and bits 10-14 shifted by 1 both end at bits 11-15; bit 15
                // of the word falls outside every mask.
                c.g[half]
                    = _mm_add_epi16(_mm_slli_epi16(_mm_and_si128(w, _mm_set1_epi16(0x03E0)), 6), offset5);
                c.r[half]
                    = _mm_add_epi16(_mm_slli_epi16(_mm_and_si128(w, _mm_set1_epi16(0x7C00)), 1), offset5);
            }
        }
        lanesToYUVRow(c, block, row);
    }
}

// Byte order of a 4-byte output pixel: 0 RGBA, 1 BGRA, 2 ARGB.
template <int ORDER>
void yuvToPixels32_SSE2(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xFF));
    for (int row = 0; row < 8; ++row) {
        __m128i r, g, b, px[4];
        yuvRowToRGB(block, row, r, g, b);
        // ORDER is a template constant, so each instantiation keeps one branch; the arguments
        // follow the byte order named above.
        if (ORDER == 0)
            interleave4(r, g, b, alpha, px);
        else if (ORDER == 1)
            interleave4(b, g, r, alpha, px);
        else
            interleave4(alpha, r, g, b, px);
        uint8_t* p = dst + row * stride;
        JYV_UNROLL
        for (int i = 0; i < 4; ++i)
            storeRow(p + 16 * i, px[i]);
    }
}

template <bool BGR>
void yuvToPixels24_SSE2(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    for (int row = 0; row < 8; ++row) {
        __m128i px[4];
        decodeRowToPixels32(block, row, BGR, px);
        alignas(16) uint32_t words[16];
        JYV_UNROLL
        for (int i = 0; i < 4; ++i)
            _mm_store_si128(reinterpret_cast<__m128i*>(words + 4 * i), px[i]);
        // Each 4-byte store's spare byte is overwritten by the next pixel;
        // the last word holds byte 2 of pixel 14 and all of pixel 15, so no
        // byte past the row's 48 is written.
        uint8_t* p = dst + row * stride;
        // Pixel i lands at bytes 3i..3i+2. The store for i = 14 covers bytes 42-45, and a store
        // for i = 15 would reach byte 48, past the row.
        JYV_UNROLL
        for (int i = 0; i < 15; ++i)
            std::memcpy(p + 3 * i, &words[i], 4);
        // Bits 16-31 of word 14 move to bytes 0-1 and word 15's bytes 0-2 move to bytes 1-3.
        // Stored at offset 44, byte 44 becomes pixel 14's byte 2 and bytes 45-47 become pixel 15.
        const uint32_t last = (words[14] >> 16) | (words[15] << 8);
        std::memcpy(p + 44, &last, 4);
    }
}

} // namespace

// The bool picks the BGR order for the 4-byte and 3-byte formats, and RGB565 versus BGR555 for the
// 16-bit ones.
void RGBAtoYUV16x8_SSE2(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    pixels32ToYUV_SSE2<false>(src, stride, block);
}
void BGRAtoYUV16x8_SSE2(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    pixels32ToYUV_SSE2<true>(src, stride, block);
}
void RGBtoYUV16x8_SSE2(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    pixels24ToYUV_SSE2<false>(src, stride, block);
}
void BGRtoYUV16x8_SSE2(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    pixels24ToYUV_SSE2<true>(src, stride, block);
}
void RGB565toYUV16x8_SSE2(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    pixels16ToYUV_SSE2<true>(src, stride, block);
}
void BGR555toYUV16x8_SSE2(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    pixels16ToYUV_SSE2<false>(src, stride, block);
}

void YUVtoRGBA16x8_SSE2(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    yuvToPixels32_SSE2<0>(dst, stride, block);
}
void YUVtoBGRA16x8_SSE2(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    yuvToPixels32_SSE2<1>(dst, stride, block);
}
void YUVtoARGB16x8_SSE2(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    yuvToPixels32_SSE2<2>(dst, stride, block);
}
void YUVtoRGB16x8_SSE2(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    yuvToPixels24_SSE2<false>(dst, stride, block);
}
void YUVtoBGR16x8_SSE2(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    yuvToPixels24_SSE2<true>(dst, stride, block);
}

} // namespace jyv
