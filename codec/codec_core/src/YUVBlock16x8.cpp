/*
 * Portable converters between 16x8 tiles of packed pixels and the three 4:4:4 planes of a
 * YUVBlock16x8, one pixel at a time. Each input layout reads R, G and B as ints, and one template
 * weights them into Y, U and V. A second template writes R, G, B and an optional alpha at byte
 * positions fixed at compile time. The partial-tile wrappers take any converter of the ToYUVFn or
 * FromYUVFn shape and stage a tile cut short at a frame edge through a 512-byte temporary.
 */
#include "YUVBlock16x8.h"

#include "CodecAssert.h"
#include "DCT.h"

#include <algorithm>
#include <cstring>

namespace jyv {

namespace {

struct RGB {
    int r, g, b;
};

// The tile's pixel layouts, read and written one pixel at a time.
template <int R, int G, int B, int BYTES>
struct ByteLayout {
    static constexpr int kBytes = BYTES;
    static RGB read(const uint8_t* p) { return {p[R], p[G], p[B]}; }
};

using RGBALayout = ByteLayout<0, 1, 2, 4>;
using BGRALayout = ByteLayout<2, 1, 0, 4>;
using RGBLayout = ByteLayout<0, 1, 2, 3>;
using BGRLayout = ByteLayout<2, 1, 0, 3>;

// Widens a 5-bit component to 0..255 at the middle of its step: 0 gives 4 and 31 gives 252, while
// expand6 gives 2 for 0 and 254 for 63.
constexpr int expand5(unsigned c) { return static_cast<int>(8 * c + 4); }
constexpr int expand6(unsigned c) { return static_cast<int>(4 * c + 2); }

// A little-endian 16-bit word per pixel, with R in bits 0-4, G in bits 5-10 and B in bits 11-15.
struct RGB565Layout {
    static constexpr int kBytes = 2;
    static RGB read(const uint8_t* p)
    {
        const unsigned w = p[0] | (p[1] << 8);
        return {expand5(w & 31), expand6((w >> 5) & 63), expand5(w >> 11)};
    }
};

// R is in bits 10-14, G in 5-9 and B in 0-4; the mask on R keeps bit 15 out of every component.
struct BGR555Layout {
    static constexpr int kBytes = 2;
    static RGB read(const uint8_t* p)
    {
        const unsigned w = p[0] | (p[1] << 8);
        return {expand5((w >> 10) & 31), expand5((w >> 5) & 31), expand5(w & 31)};
    }
};

template <class Layout>
void pixelsToYUV_C(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    for (int row = 0; row < 8; ++row) {
        const uint8_t* p = src + row * stride;
        for (int col = 0; col < 16; ++col, p += Layout::kBytes) {
            const RGB c = Layout::read(p);
            // The components are centred so each weight product is signed. White (255, 255, 255)
            // gives 127 each: 4175 + 8195 + 1591 + 16192 = 30153, and 30153 >> 7 = 235. Black
            // gives -4208 - 8260 - 1604 + 16192 = 2120, hence 16.
            const int r = c.r - 128, g = c.g - 128, b = c.b - 128;
            block.y.px[row][col] = static_cast<uint8_t>(
                sar(sar(8416 * r, 8) + sar(16520 * g, 8) + sar(3208 * b, 8) + 16192, 7));
            block.u.px[row][col] = static_cast<uint8_t>(
                sar(sar(-4856 * r, 8) + sar(-9536 * g, 8) + sar(14392 * b, 8) + 16448, 7));
            block.v.px[row][col] = static_cast<uint8_t>(
                sar(sar(14392 * r, 8) + sar(-12052 * g, 8) + sar(-2340 * b, 8) + 16448, 7));
        }
    }
}

// Byte positions of R, G, B and alpha (-1: none) in an output pixel.
template <int R, int G, int B, int A, int BYTES>
void yuvToPixels_C(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    for (int row = 0; row < 8; ++row) {
        uint8_t* p = dst + row * stride;
        for (int col = 0; col < 16; ++col, p += BYTES) {
            // Y 235 gives 219 * 4769 >> 9 = 2039, and with U = V = 128 each of R, G and B is (2039
            // + 4) >> 3 = 255; Y 16 gives 0, so 0.
            const int y = sar((block.y.px[row][col] - 16) * 4769, 9);
            const int u = block.u.px[row][col] - 128;
            const int v = block.v.px[row][col] - 128;
            // The +4 rounds the final shift by 3 to nearest, and the clamp catches sums outside
            // 0..255 before the narrowing cast.
            p[R] = static_cast<uint8_t>(std::clamp(sar(y + 4 + sar(v * 6537, 9), 3), 0, 255));
            p[G] = static_cast<uint8_t>(
                std::clamp(sar(y + 4 + sar(u * -1605, 9) + sar(v * -3330, 9), 3), 0, 255));
            p[B] = static_cast<uint8_t>(std::clamp(sar(y + 4 + sar(u * 8263, 9), 3), 0, 255));
            if constexpr (A >= 0)
                p[A] = 255;
        }
    }
}

} // namespace

void RGBAtoYUV16x8(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    pixelsToYUV_C<RGBALayout>(src, stride, block);
}
void BGRAtoYUV16x8(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    pixelsToYUV_C<BGRALayout>(src, stride, block);
}
void RGBtoYUV16x8(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    pixelsToYUV_C<RGBLayout>(src, stride, block);
}
void BGRtoYUV16x8(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    pixelsToYUV_C<BGRLayout>(src, stride, block);
}
void RGB565toYUV16x8(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    pixelsToYUV_C<RGB565Layout>(src, stride, block);
}
void BGR555toYUV16x8(const uint8_t* src, int stride, YUVBlock16x8& block)
{
    pixelsToYUV_C<BGR555Layout>(src, stride, block);
}

void YUVtoRGBA16x8(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    // The template arguments are the byte positions of R, G, B and alpha, then the bytes per
    // pixel; ARGB puts alpha at byte 0 and R, G, B at bytes 1-3.
    yuvToPixels_C<0, 1, 2, 3, 4>(dst, stride, block);
}
void YUVtoBGRA16x8(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    yuvToPixels_C<2, 1, 0, 3, 4>(dst, stride, block);
}
void YUVtoARGB16x8(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    yuvToPixels_C<1, 2, 3, 0, 4>(dst, stride, block);
}
void YUVtoRGB16x8(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    yuvToPixels_C<0, 1, 2, -1, 3>(dst, stride, block);
}
void YUVtoBGR16x8(uint8_t* dst, int stride, const YUVBlock16x8& block)
{
    yuvToPixels_C<2, 1, 0, -1, 3>(dst, stride, block);
}

namespace {

// Room for a 16x8 tile of 4-byte pixels.
constexpr int kTileBytes = 16 * 8 * 4;

void checkTile(int w, int h, int bytesPerPixel)
{
    CODEC_ASSERT(w >= 1 && w <= 16 && h >= 1 && h <= 8);
    CODEC_ASSERT(bytesPerPixel >= 2 && bytesPerPixel <= 4);
}

} // namespace

void Partial_Encode_YUV(
    ToYUVFn encoder, const uint8_t* src, int stride, YUVBlock16x8& block, int w, int h, int bytesPerPixel)
{
    checkTile(w, h, bytesPerPixel);
    if (w == 16 && h == 8) {
        encoder(src, stride, block);
        return;
    }
    // Zeroed so that columns and rows beyond the repeated padding still hold defined bytes when
    // the converter reads all 16x8 pixels.
    alignas(16) uint8_t tile[kTileBytes] = {};
    const int tileStride = 16 * bytesPerPixel;
    // Repeat the last column and row up to the 4x4 sub-block grid, so that
    // the padding costs no transform coefficients.
    const int extraColumns = -w & 3;
    // -n & 3 is the distance to the next multiple of 4: w 5 gives 3 (padding to 8), w 16 gives 0
    // and h 6 gives 2. Since w <= 16, w + extraColumns never passes 16.
    const int extraRows = -h & 3;
    for (int i = 0; i < h; ++i) {
        uint8_t* row = tile + i * tileStride;
        std::memcpy(row, src + i * stride, static_cast<size_t>(w * bytesPerPixel));
        for (int c = w; c < w + extraColumns; ++c)
            std::memcpy(
                row + c * bytesPerPixel, row + (w - 1) * bytesPerPixel, static_cast<size_t>(bytesPerPixel));
    }
    // Runs after the column padding, so row h-1 already carries its repeated columns when it is
    // copied into each padding row.
    for (int i = h; i < h + extraRows; ++i)
        std::memcpy(tile + i * tileStride, tile + (h - 1) * tileStride,
            static_cast<size_t>((w + extraColumns) * bytesPerPixel));
    encoder(tile, tileStride, block);
}

void Partial_Decode_YUV(
    FromYUVFn decoder, uint8_t* dst, int stride, const YUVBlock16x8& block, int w, int h, int bytesPerPixel)
{
    checkTile(w, h, bytesPerPixel);
    if (w == 16 && h == 8) {
        decoder(dst, stride, block);
        return;
    }
    alignas(16) uint8_t tile[kTileBytes];
    const int tileStride = 16 * bytesPerPixel;
    decoder(tile, tileStride, block);
    for (int i = 0; i < h; ++i)
        std::memcpy(dst + i * stride, tile + i * tileStride, static_cast<size_t>(w * bytesPerPixel));
}

} // namespace jyv
