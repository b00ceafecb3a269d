/*
 * Tests the colour converters between packed pixel tiles and the 16x8 Y, U and V planes of
 * YUVBlock16x8, for each pixel format and SIMD level. Solid tiles are encoded or decoded against
 * known limited-range values. Every 5th RGB colour checks the output ranges and the round-trip
 * error. Random tiles at shifted byte offsets must give the same bytes at the level under test as
 * with the portable converter. Edge tiles check how Partial_Encode_YUV pads its copy, seen through
 * a recording encoder, and that Partial_Decode_YUV writes only the tile's pixels.
 */
#include "YUVBlock16x8.h"

#include "level_param.h"

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace jyv {
namespace {

using Yuv = std::array<int, 3>;
using Rgb = std::array<int, 3>;

// A 16x8 tile of one pixel value in the given format.
std::vector<uint8_t> solidTile(std::initializer_list<uint8_t> pixel)
{
    std::vector<uint8_t> tile;
    // The pixel's bytes are appended 128 times with no gap, so the tile's row stride is 16 pixel
    // sizes, e.g. 64 bytes for RGBA.
    for (int i = 0; i < 128; ++i)
        tile.insert(tile.end(), pixel);
    return tile;
}

Yuv encodeSolid(ToYUVFn encoder, std::initializer_list<uint8_t> pixel)
{
    const std::vector<uint8_t> tile = solidTile(pixel);
    YUVBlock16x8 block;
    // The stride matches solidTile's packing, e.g. 32 bytes for a two-byte RGB565 pixel.
    encoder(tile.data(), 16 * static_cast<int>(pixel.size()), block);
    // The tile is one colour, so every Y and V sample must equal the first; i runs row by row over
    // 8 rows of 16.
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(block.y.px[i / 16][i % 16], block.y.px[0][0]);
        EXPECT_EQ(block.v.px[i / 16][i % 16], block.v.px[0][0]);
    }
    return {block.y.px[7][15], block.u.px[3][9], block.v.px[0][0]};
}

YUVBlock16x8 solidBlock(Yuv yuv)
{
    YUVBlock16x8 block;
    // Each memset fills one plane's 128 samples with one component of yuv.
    std::memset(block.y.px, yuv[0], 128);
    std::memset(block.u.px, yuv[1], 128);
    std::memset(block.v.px, yuv[2], 128);
    return block;
}

// Its TEST_P cases take the converters for level() and are instantiated by
// JYV_INSTANTIATE_AT_EVERY_LEVEL at the end of the file.
class ColourConversion : public AtEveryLevel { };

TEST_P(ColourConversion, EncodesTheKnownColours)
{
    struct Case {
        PixelFormat format;
        std::initializer_list<uint8_t> pixel;
        Yuv yuv;
    };
    // Black gives Y 16 and white Y 235, with U and V at 128. Alpha has no effect: alpha 0 and 255
    // both give black, and alpha 7 still gives white. The same colour in RGB, BGR, RGBA or BGRA
    // order gives the same triple. The two-byte formats are listed low byte first.
    const Case cases[] = {
        {PIXEL_FORMAT_RGBA, {0, 0, 0, 0}, {16, 128, 128}},
        {PIXEL_FORMAT_RGBA, {0, 0, 0, 255}, {16, 128, 128}},
        {PIXEL_FORMAT_RGBA, {255, 255, 255, 7}, {235, 128, 128}},
        {PIXEL_FORMAT_RGBA, {128, 128, 128, 255}, {126, 128, 128}},
        {PIXEL_FORMAT_RGBA, {255, 0, 0, 255}, {82, 90, 240}},
        {PIXEL_FORMAT_BGRA, {0, 0, 255, 255}, {82, 90, 240}}, {PIXEL_FORMAT_RGB, {255, 0, 0}, {82, 90, 240}},
        {PIXEL_FORMAT_BGR, {0, 0, 255}, {82, 90, 240}}, {PIXEL_FORMAT_RGB, {0, 0, 255}, {41, 240, 110}},
        {PIXEL_FORMAT_BGRA, {255, 0, 0, 255}, {41, 240, 110}},
        {PIXEL_FORMAT_RGB565, {0x00, 0x00}, {18, 129, 129}},
        {PIXEL_FORMAT_RGB565, {0xFF, 0xFF}, {233, 127, 127}},
        {PIXEL_FORMAT_RGB565, {0x1F, 0x00}, {82, 92, 238}}, // red in the low bits
        {PIXEL_FORMAT_BGR555, {0x00, 0x00}, {19, 128, 128}},
        {PIXEL_FORMAT_BGR555, {0xFF, 0x7F}, {232, 128, 128}},
        {PIXEL_FORMAT_BGR555, {0x00, 0x80}, {19, 128, 128}}, // bit 15 plays no part
        {PIXEL_FORMAT_BGR555, {0x00, 0x7C}, {83, 91, 237}}, // red in bits 10-14
    };
    for (const Case& c : cases)
        EXPECT_EQ(encodeSolid(toYUVConverter(c.format, level()), c.pixel), c.yuv) << "format " << c.format;
}

Rgb decodeSolid(PixelFormat format, SimdLevel level, Yuv yuv)
{
    const int bytes = pixelFormatBytesPerPixel(format);
    // The 0xAA prefill means an alpha byte the decoder leaves unwritten cannot pass the check for
    // 255.
    std::vector<uint8_t> tile(16 * 8 * bytes, 0xAA);
    fromYUVConverter(format, level)(tile.data(), 16 * bytes, solidBlock(yuv));
    // p is the last pixel, index 127; with 4-byte pixels that is byte 508.
    const uint8_t* p = &tile[(8 * 16 - 1) * bytes];
    // Channels are returned in R, G, B order, and the four-byte formats must set alpha to 255; the
    // default reads B, G, R, which among kDecodedFormats is only BGR.
    switch (format) {
    case PIXEL_FORMAT_RGBA: EXPECT_EQ(p[3], 255); return {p[0], p[1], p[2]};
    case PIXEL_FORMAT_BGRA: EXPECT_EQ(p[3], 255); return {p[2], p[1], p[0]};
    case PIXEL_FORMAT_ARGB: EXPECT_EQ(p[0], 255); return {p[1], p[2], p[3]};
    case PIXEL_FORMAT_RGB: return {p[0], p[1], p[2]};
    default: return {p[2], p[1], p[0]};
    }
}

const PixelFormat kDecodedFormats[]
    = {PIXEL_FORMAT_RGBA, PIXEL_FORMAT_BGRA, PIXEL_FORMAT_ARGB, PIXEL_FORMAT_RGB, PIXEL_FORMAT_BGR};

TEST_P(ColourConversion, DecodesTheKnownColours)
{
    struct Case {
        Yuv yuv;
        Rgb rgb;
    };
    for (PixelFormat format : kDecodedFormats) {
        // True when the level under test has its own decoder for this format, which picks the
        // expected colours for Y below 16.
        const bool vector
            = fromYUVConverter(format, level()) != fromYUVConverter(format, SimdLevel::Portable);
        // Greys and the encoder test's red decode back exactly or within 1 (red gives G 1). The
        // last three triples lie outside the range the encoder produces.
        const Case cases[] = {
            {{16, 128, 128}, {0, 0, 0}},
            {{235, 128, 128}, {255, 255, 255}},
            {{126, 128, 128}, {128, 128, 128}},
            {{82, 90, 240}, {255, 1, 0}},
            // Below Y 16 the vector members count Y as 16.
            {{0, 128, 255}, {vector ? 203 : 184, 0, 0}},
            {{10, 200, 60}, vector ? Rgb{0, 27, 145} : Rgb{0, 20, 138}},
            {{255, 255, 0}, {74, 255, 255}},
        };
        for (const Case& c : cases)
            EXPECT_EQ(decodeSolid(format, level(), c.yuv), c.rgb) << "format " << format;
    }
}

TEST_P(ColourConversion, EncoderRangesAndRoundTripError)
{
    // Every 5th value of each component: Y stays in 16..235, U and V in
    // 16..240, and decoding gives each component back within 2.
    std::vector<uint8_t> tile(16 * 8 * 4);
    int worst = 0;
    int count = 0;
    // Steps of 5 give 52 values per component, 0 to 255, which are packed 128 colours to a tile.
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 5) {
                // count++ % 128 is the pixel slot; alpha is set to 0 and never compared.
                uint8_t* p = &tile[4 * (count++ % 128)];
                p[0] = static_cast<uint8_t>(r), p[1] = static_cast<uint8_t>(g),
                p[2] = static_cast<uint8_t>(b), p[3] = 0;
                // The tile is converted only once all 128 slots hold new colours.
                if (count % 128 != 0)
                    continue;
                YUVBlock16x8 block;
                toYUVConverter(PIXEL_FORMAT_RGBA, level())(tile.data(), 64, block);
                for (int i = 0; i < 128; ++i) {
                    const int y = block.y.px[i / 16][i % 16], u = block.u.px[i / 16][i % 16],
                              v = block.v.px[i / 16][i % 16];
                    ASSERT_TRUE(y >= 16 && y <= 235 && u >= 16 && u <= 240 && v >= 16 && v <= 240);
                }
                std::vector<uint8_t> back(tile.size());
                fromYUVConverter(PIXEL_FORMAT_RGBA, level())(back.data(), 64, block);
                // Bytes with i % 4 == 3 are alpha, set to 0 here and written as 255 by the
                // decoders, so they are left out.
                for (size_t i = 0; i < tile.size(); ++i)
                    if (i % 4 != 3)
                        worst = std::max(worst, std::abs(back[i] - tile[i]));
            }
    // Requiring exactly 2 checks that the bound is reached as well as kept.
    EXPECT_EQ(worst, 2);
}

// Records the tile an encoder is given, so the edge handling can be seen.
uint8_t g_seenTile[512];
int g_seenStride;
// Rows are cut to 64 bytes so 8 fit in the 512-byte g_seenTile; a tile read in place has the
// frame's wider stride.
void recordingEncoder(const uint8_t* src, int stride, YUVBlock16x8&)
{
    g_seenStride = stride;
    const int rowBytes = std::min(stride, 64);
    for (int r = 0; r < 8; ++r)
        std::memcpy(g_seenTile + r * rowBytes, src + r * stride, static_cast<size_t>(rowBytes));
}

TEST(PartialTile, EdgeTilesRepeatTheLastColumnAndRowUpToTheSubBlockGrid)
{
    // Pixels of 2, 3 and 4 bytes numbered by position, so every copy shows.
    for (int bpp = 2; bpp <= 4; ++bpp) {
        const int frameStride = 40 * bpp;
        std::vector<uint8_t> frame(static_cast<size_t>(frameStride * 8));
        // Byte i holds 1 + i % 251, so no frame byte is 0 and a 0 in the seen tile can only be
        // padding.
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<uint8_t>(1 + i % 251);
        for (int w = 1; w <= 16; ++w)
            for (int h = 1; h <= 8; ++h) {
                YUVBlock16x8 block;
                // 0xEE marks bytes the encoder never received; each expected byte is a frame byte
                // or 0, so none may remain.
                std::memset(g_seenTile, 0xEE, sizeof g_seenTile);
                Partial_Encode_YUV(recordingEncoder, frame.data(), frameStride, block, w, h, bpp);
                if (w == 16 && h == 8) {
                    EXPECT_EQ(g_seenStride, frameStride); // full tiles are read in place
                    continue;
                }
                // Edge tiles reach the encoder as a copy packed 16 pixels to a row.
                ASSERT_EQ(g_seenStride, 16 * bpp);
                // w4 and h4 round the size up to 4-pixel sub-blocks. For w 5 and h 3 they are 8
                // and 4: columns 5 to 7 repeat column 4, row 3 repeats row 2, and columns 8 to 15
                // and rows 4 to 7 are 0.
                const int w4 = (w + 3) / 4 * 4, h4 = (h + 3) / 4 * 4;
                for (int r = 0; r < 8; ++r)
                    for (int c = 0; c < 16; ++c) {
                        const int sr = std::min(r, h - 1), sc = std::min(c, w - 1);
                        const bool filled = r < h4 && c < w4;
                        for (int k = 0; k < bpp; ++k) {
                            const int expected = filled ? frame[sr * frameStride + sc * bpp + k] : 0;
                            ASSERT_EQ(g_seenTile[r * 16 * bpp + c * bpp + k], expected)
                                << "bpp " << bpp << " w " << w << " h " << h << " r " << r << " c " << c;
                        }
                    }
            }
    }
}

TEST(PartialTileBounds, DecodingAnEdgeTileWritesExactlyItsPixels)
{
    // This block decodes to (255, 1, 0) in DecodesTheKnownColours.
    const YUVBlock16x8 block = solidBlock({82, 90, 240});
    for (PixelFormat format : kDecodedFormats) {
        const int bpp = pixelFormatBytesPerPixel(format);
        for (int w = 1; w <= 16; ++w)
            for (int h = 1; h <= 8; ++h) {
                // The tile is the bottom-right corner of an exactly sized frame.
                const int stride = (w + 3) * bpp;
                std::vector<uint8_t> frame(static_cast<size_t>(stride * (h + 2)), 0x5A);
                // The tile starts at row 2, pixel 3, so its last byte is the frame's last byte.
                uint8_t* origin = frame.data() + 2 * stride + 3 * bpp;
                Partial_Decode_YUV(
                    fromYUVConverter(format, selectedSimdLevel()), origin, stride, block, w, h, bpp);
                for (size_t i = 0; i < frame.size(); ++i) {
                    // A byte is inside when it lies after origin, within the first w*bpp bytes of
                    // its row and within h rows. For w 2, h 1 and bpp 4, stride is 20, origin is
                    // byte 52, and bytes 52 to 59 are inside.
                    const ptrdiff_t offset = static_cast<ptrdiff_t>(i) - (origin - frame.data());
                    const bool inside = offset >= 0 && offset % stride < w * bpp && offset / stride < h;
                    if (!inside) {
                        ASSERT_EQ(frame[i], 0x5A) << format << " " << w << "x" << h;
                    }
                }
                // The first pixel's channels are put in R, G, B order as in decodeSolid.
                const Rgb first = format == PIXEL_FORMAT_ARGB ? Rgb{origin[1], origin[2], origin[3]}
                    : format == PIXEL_FORMAT_RGBA || format == PIXEL_FORMAT_RGB
                    ? Rgb{origin[0], origin[1], origin[2]}
                    : Rgb{origin[2], origin[1], origin[0]};
                EXPECT_EQ(first, (Rgb{255, 1, 0}));
            }
    }
}

const PixelFormat kEncodedFormats[] = {PIXEL_FORMAT_RGBA, PIXEL_FORMAT_BGRA, PIXEL_FORMAT_RGB,
    PIXEL_FORMAT_BGR, PIXEL_FORMAT_RGB565, PIXEL_FORMAT_BGR555};

bool sameBlock(const YUVBlock16x8& a, const YUVBlock16x8& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_P(ColourConversion, EncodersMatchThePortableOnesAtAnyAlignment)
{
    // A fixed seed makes the random tiles the same on every run.
    std::mt19937 rng(43);
    for (PixelFormat format : kEncodedFormats) {
        const int bpp = pixelFormatBytesPerPixel(format);
        for (int i = 0; i < 200; ++i) {
            // A frame 20 pixels wide, the tile at a varying byte offset.
            const int offset = i % 16, stride = 20 * bpp + (i % 3) * 16;
            std::vector<uint8_t> frame(static_cast<size_t>(offset + 8 * stride));
            for (uint8_t& b : frame)
                b = static_cast<uint8_t>(rng());
            YUVBlock16x8 expected, actual;
            toYUVConverter(format, SimdLevel::Portable)(frame.data() + offset, stride, expected);
            toYUVConverter(format, level())(frame.data() + offset, stride, actual);
            ASSERT_TRUE(sameBlock(actual, expected)) << "format " << format << " tile " << i;
        }
    }
}

TEST_P(ColourConversion, DecodersMatchThePortableOnesFromY16Up)
{
    std::mt19937 rng(47);
    for (PixelFormat format : kDecodedFormats) {
        const int bpp = pixelFormatBytesPerPixel(format);
        for (int i = 0; i < 200; ++i) {
            YUVBlock16x8 block;
            for (int j = 0; j < 128; ++j) {
                // Y is drawn from 16 to 255, since below 16 the vector decoders give other
                // colours; U and V take any byte.
                block.y.px[j / 16][j % 16] = static_cast<uint8_t>(16 + rng() % 240);
                block.u.px[j / 16][j % 16] = static_cast<uint8_t>(rng());
                block.v.px[j / 16][j % 16] = static_cast<uint8_t>(rng());
            }
            // A 17-pixel stride leaves one pixel's bytes after each row; both buffers start as
            // 0x33 and are compared whole, so those gaps and the offset prefix must match too.
            const int offset = i % 16, stride = 17 * bpp;
            std::vector<uint8_t> expected(static_cast<size_t>(offset + 8 * stride), 0x33), actual(expected);
            fromYUVConverter(format, SimdLevel::Portable)(expected.data() + offset, stride, block);
            fromYUVConverter(format, level())(actual.data() + offset, stride, block);
            ASSERT_EQ(actual, expected) << "format " << format << " tile " << i;
        }
    }
}

class ColourConversionBounds : public AtEveryLevel { };

TEST_P(ColourConversionBounds, FullTilesTouchOnlyTheirOwnBytes)
{
    // A tile whose rows are exactly its pixels, in a buffer that ends with
    // its last row; the sanitizers report any access beyond.
    const YUVBlock16x8 block = solidBlock({100, 90, 200});
    for (PixelFormat format : kEncodedFormats) {
        // Rows are exactly 16 pixels and the vector ends with the last row.
        const int stride = 16 * pixelFormatBytesPerPixel(format);
        const std::vector<uint8_t> tile(static_cast<size_t>(8 * stride), 0x40);
        YUVBlock16x8 out;
        toYUVConverter(format, level())(tile.data(), stride, out);
    }
    for (PixelFormat format : kDecodedFormats) {
        // Each row has 5 spare bytes after its pixels; the buffer lacks the last row's 5, so it
        // ends at the tile's last byte.
        const int stride = 16 * pixelFormatBytesPerPixel(format) + 5;
        std::vector<uint8_t> frame(static_cast<size_t>(8 * stride - 5), 0x40);
        fromYUVConverter(format, level())(frame.data(), stride, block);
        // The spare bytes after the first 7 rows must keep 0x40, so each decoded row stays within
        // its pixels.
        for (int r = 0; r < 7; ++r)
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(frame[static_cast<size_t>(r * stride + stride - 5 + k)], 0x40) << format;
    }
}

JYV_INSTANTIATE_AT_EVERY_LEVEL(ColourConversion);
JYV_INSTANTIATE_AT_EVERY_LEVEL(ColourConversionBounds);

} // namespace
} // namespace jyv
