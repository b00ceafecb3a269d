// Frames coded by the engine and decoded back: colours, screen content,
// output formats, edge tiles, keyframes, look-ahead and instruction sets.
#include "test_pictures.h"

#include "YUVBlock16x8.h"
#include "cpu.h"

#include <gtest/gtest.h>

#include <cstring>

namespace jyv {
namespace {

// Decodes chunks in order into a picture of format and returns the picture
// after each chunk.
std::vector<Picture> decodeSequence(const std::vector<Bytes>& chunks, int width, int height,
    PixelFormat format = PIXEL_FORMAT_BGRA, int padding = 0, size_t first = 0)
{
    PelkH263 decoder(0, 0, false);
    // The stride adds padding bytes after each row of width times bytes per pixel.
    EXPECT_EQ(0, decoder.init(width, height, width * pixelFormatBytesPerPixel(format) + padding, format));
    // Filled with 0xAB so writes into the row padding can be caught; the same picture is decoded
    // into chunk after chunk, so each chunk updates the previous result.
    Picture picture(width, height, format, padding, 0xAB);
    std::vector<Picture> pictures;
    // A nonzero first starts decoding partway through the sequence, for example at a keyframe.
    for (size_t i = first; i < chunks.size(); ++i) {
        EXPECT_EQ(0,
            decoder.tryDecompressFrame(
                chunks[i].data(), chunks[i].size(), picture.data(), picture.bytes.size()))
            << "chunk " << i;
        pictures.push_back(picture);
    }
    return pictures;
}

// What the colour conversion alone makes of each pixel: RGBA to YUV and back.
Rgba colourRoundTrip(const Rgba& source)
{
    Rgba result = source;
    // Works in whole 16x8 blocks, so callers pass sizes that are multiples of 16 by 8, such as
    // 48x16 and 32x16.
    for (int y = 0; y < source.height; y += 8) {
        for (int x = 0; x < source.width; x += 16) {
            YUVBlock16x8 block;
            RGBAtoYUV16x8(source.at(x, y), source.stride(), block);
            YUVtoRGBA16x8(result.at(x, y), result.stride(), block);
        }
    }
    return result;
}

void expectPicture(const Rgba& expected, const Picture& decoded, const char* what)
{
    // Counts the mismatched pixels so one failure message covers the whole picture.
    int wrong = 0;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            uint8_t c[3];
            // rgb gives the colour channels in one fixed order whatever the format, matching the
            // first three bytes of an Rgba pixel.
            decoded.rgb(x, y, c);
            wrong += std::memcmp(c, expected.at(x, y), 3) != 0;
        }
    }
    EXPECT_EQ(0, wrong) << what;
}

TEST(RoundTrip, SolidFramesComeBackAsTheirColourConversion)
{
    const uint32_t colours[] = {0xFF000000u, 0xFFFFFFFFu, 0xFF808080u, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
    for (uint32_t colour : colours) {
        for (bool lookAhead : {false, true}) {
            // Whole blocks are flat planes and come back exactly.
            const Rgba solid(48, 16, colour);
            const auto decoded = decodeSequence(encodeSequence({solid}, 5, lookAhead), 48, 16);
            expectPicture(colourRoundTrip(solid), decoded.back(), "whole blocks");
        }
    }
    // Edge tiles are filled out before coding; black and white still come back exactly.
    for (uint32_t colour : {0xFF000000u, 0xFFFFFFFFu}) {
        // At 37x21 the right and bottom tiles are partial; the comparison is against the source
        // itself because colourRoundTrip needs whole blocks.
        const Rgba solid(37, 21, colour);
        const auto decoded = decodeSequence(encodeSequence({solid}, 3, false), 37, 21);
        expectPicture(solid, decoded.back(), "edge tiles");
    }
}

TEST(RoundTrip, ScreenContentKeepsItsDetail)
{
    // Each frame is a copy of the one before with one more change, as on a screen.
    std::vector<Rgba> frames = {screenPicture(160, 96, 7)};
    for (int i = 1; i < 8; ++i) {
        frames.push_back(frames.back());
        changeScreen(frames.back(), i, 7);
    }
    const struct {
        int level;
        bool lookAhead;
        int keyframeInterval;
        double minPsnr;
    } cases[] = {{2, true, 0, 40}, {2, false, 3, 40}, {8, true, 3, 30}, {14, false, 0, 25}};
    for (const auto& c : cases) {
        const auto chunks = encodeSequence(frames, c.level, c.lookAhead, c.keyframeInterval);
        const auto decoded = decodeSequence(chunks, 160, 96);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_GE(lumaPsnr(frames[i], decoded[i]), c.minPsnr)
                << "frame " << i << " level " << c.level << (c.lookAhead ? " look-ahead" : " normal");
        }
    }
}

TEST(RoundTrip, NoisyPlanesComeBackExactInYUV)
{
    // The Y planes take the raw mode, the U and V planes the flat mode.
    std::mt19937 random(3);
    // Two 16x8 blocks of speckles.
    Rgba noise(32, 16);
    noise.speckles(0, 0, 32, 16, random);
    const auto decoded = decodeSequence(encodeSequence({noise}, 2, false), 32, 16);
    expectPicture(colourRoundTrip(noise), decoded.back(), "raw planes");
}

TEST(RoundTrip, EveryOutputFormatGetsTheSameColours)
{
    // Sides of 50x30 leave partial blocks on both edges.
    const Rgba source = screenPicture(50, 30, 11);
    const auto chunks = encodeSequence({source}, 4, true);
    // The reference is BGRA without padding; each other format is decoded with 5 padding bytes per
    // row.
    const Picture reference = decodeSequence(chunks, 50, 30).back();
    for (PixelFormat format : {PIXEL_FORMAT_RGBA, PIXEL_FORMAT_ARGB, PIXEL_FORMAT_RGB, PIXEL_FORMAT_BGR}) {
        const Picture p = decodeSequence(chunks, 50, 30, format, 5).back();
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 50; ++x) {
                uint8_t a[3], b[3];
                reference.rgb(x, y, a);
                p.rgb(x, y, b);
                ASSERT_EQ(0, std::memcmp(a, b, 3)) << "format " << format << " at " << x << "," << y;
            }
            // The last 5 bytes of each row must still hold the fill value, so no format writes
            // past its pixels.
            for (int i = p.stride - 5; i < p.stride; ++i)
                ASSERT_EQ(0xAB, p.bytes[static_cast<size_t>(y) * p.stride + i])
                    << "row padding, format " << format;
        }
        if (pixelFormatBytesPerPixel(format) == 4) {
            // Alpha is the first byte in ARGB and the fourth in RGBA; only pixel (0,0) is checked.
            const int alpha = format == PIXEL_FORMAT_ARGB ? 0 : 3;
            EXPECT_EQ(0xFF, p.bytes[alpha]);
        }
    }
}

TEST(RoundTrip, EdgeTilesTouchOnlyThePicture)
{
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {15, 7}, {17, 9}, {33, 13}, {100, 10}, {16, 25}};
    for (const auto& s : sizes) {
        std::mt19937 random(static_cast<unsigned>(s.width * 31 + s.height));
        Rgba first = screenPicture(s.width, s.height, 5);
        Rgba second = first;
        // The second frame changes only the lower right quarter, so the second chunk codes edge
        // tiles as changed blocks.
        second.noise(s.width / 2, s.height / 2, s.width, s.height, random);
        const auto chunks = encodeSequence({first, second}, 2, true);
        const auto decoded = decodeSequence(chunks, s.width, s.height, PIXEL_FORMAT_BGR, 7);
        for (const Picture& p : decoded) {
            for (int y = 0; y < s.height; ++y) {
                // Checks everything past the last BGR pixel; for example at width 15 the stride is
                // 45 + 7 bytes, so bytes 45 to 51 of each row must stay 0xAB.
                for (int i = s.width * 3; i < p.stride; ++i)
                    ASSERT_EQ(0xAB, p.bytes[static_cast<size_t>(y) * p.stride + i])
                        << s.width << "x" << s.height;
            }
        }
        EXPECT_GE(lumaPsnr(second, decoded.back()), 30) << s.width << "x" << s.height;
    }
}

TEST(RoundTrip, AFreshDecoderFromAKeyframeSeesTheSamePictures)
{
    std::vector<Rgba> frames = {screenPicture(64, 48, 2)};
    for (int i = 1; i < 9; ++i) {
        frames.push_back(frames.back());
        changeScreen(frames.back(), i, 2);
    }
    for (bool lookAhead : {true, false}) {
        // With an interval of 4, chunks 0, 4 and 8 of the 9 are keyframes.
        const auto chunks = encodeSequence(frames, 3, lookAhead, 4);
        ASSERT_EQ(9u, chunks.size());
        for (size_t i = 0; i < chunks.size(); ++i)
            EXPECT_EQ(i % 4 == 0, chunks[i].size() > 1 && chunks[i][3] == 1) << "chunk " << i;
        const auto fromStart = decodeSequence(chunks, 64, 48);
        // Decoding starts at chunk 4, so fromKeyframe[i - 4] must match fromStart[i] byte for
        // byte.
        const auto fromKeyframe = decodeSequence(chunks, 64, 48, PIXEL_FORMAT_BGRA, 0, 4);
        for (size_t i = 4; i < chunks.size(); ++i)
            EXPECT_EQ(fromStart[i].bytes, fromKeyframe[i - 4].bytes) << "frame " << i;
    }
}

TEST(RoundTrip, InstructionSetsWriteAndReadTheSameBytes)
{
    std::mt19937 random(9);
    std::vector<Rgba> frames = {screenPicture(70, 44, 4)};
    for (int i = 1; i < 5; ++i) {
        frames.push_back(frames.back());
        changeScreen(frames.back(), i, 4);
        frames.back().noise(0, 30, 20 + 5 * i, 10, random);
    }
    std::vector<Bytes> reference;
    std::vector<Picture> referencePictures;
    {
        // The portable build sets the reference bytes and pictures; every available level must
        // then write and read exactly the same.
        ScopedSimdLevel portable(SimdLevel::Portable);
        reference = encodeSequence(frames, 6, true);
        referencePictures = decodeSequence(reference, 70, 44);
    }
    for (SimdLevel level : availableSimdLevels()) {
        ScopedSimdLevel forced(level);
        EXPECT_EQ(reference, encodeSequence(frames, 6, true)) << simdLevelName(level);
        const auto pictures = decodeSequence(reference, 70, 44);
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_EQ(referencePictures[i].bytes, pictures[i].bytes)
                << simdLevelName(level) << " frame " << i;
    }
}

TEST(RoundTrip, DirtyRectanglesLimitTheBlocksCompared)
{
    // At 48x8 the picture is one row of three 16x8 blocks, with a stride of 48 * 4 = 192.
    PelkH263 engine(2, 2, false);
    ASSERT_EQ(0, engine.init(48, 8, 192, PIXEL_FORMAT_RGBA));
    Bytes out(static_cast<size_t>(PelkH263::requiredEncodeBufferSize(48, 8)));
    const Rgba before(48, 8);
    Rgba after(48, 8, 0xFFFFFFFFu);
    // The first frame has no previous frame, so the whole picture is coded and the chunk is longer
    // than one byte.
    ASSERT_GT(engine.compressFrame(before.pixels.data(), 0, nullptr, out.data(), out.size()), 1u);
    DirtyRects rects;
    rects.useRects = true;
    // The rectangle spans columns 20 to 23, which lie inside the middle block (columns 16 to 31),
    // so only that block is compared even though the whole picture changed.
    rects.rects = {{20, 2, 4, 4}};
    const size_t size
        = engine.compressFrame(rects, after.pixels.data(), 0, before.pixels.data(), out.data(), out.size());
    ASSERT_GT(size, 9u);
    // Pins the seven bytes after the first four of the chunk.
    EXPECT_EQ((Bytes{3, 0, 0, 0, 0x01, 0x41, 0x01}), Bytes(out.begin() + 4, out.begin() + 11))
        << "only the middle block, which the rectangle touches";
    // With rectangles in use and an empty list no block is marked, so the chunk is a single byte.
    rects.rects.clear();
    EXPECT_EQ(1u,
        engine.compressFrame(rects, after.pixels.data(), 0, before.pixels.data(), out.data(), out.size()));
}

} // namespace
} // namespace jyv
