// The engine's interface: sizes, names, capabilities, geometry checks,
// keyframes, buffer limits and the marker of a frame it cannot decode.
#include "test_pictures.h"

#include "cpu.h"

#include <gtest/gtest.h>

#include <climits>

namespace jyv {
namespace {

// Passes a null pointer for an absent picture. The result is the frame size, and the tests read 0
// as nothing written.
size_t compressInto(PelkH263& engine, const Rgba* src, const Rgba* other, Bytes& out)
{
    return engine.compressFrame(src ? src->pixels.data() : nullptr, 0, other ? other->pixels.data() : nullptr,
        out.data(), out.size());
}

// The block types of a frame's map (the frame must have more than one byte).
Bytes blockTypes(const Bytes& frame, int blocks)
{
    Bytes types;
    // The run count is a little-endian word in bytes 4 to 7. Each map byte after it holds a run
    // length in its low 6 bits and a block type in its top 2 bits. For example, 0x41 is one block
    // of type 1 and 0x83 is three blocks of type 2.
    const uint32_t runs = frame[4] | frame[5] << 8 | frame[6] << 16 | static_cast<uint32_t>(frame[7]) << 24;
    for (uint32_t i = 0; i < runs; ++i)
        types.insert(types.end(), frame[8 + i] & 63, static_cast<uint8_t>(frame[8 + i] >> 6));
    // The runs must expand to exactly one type per block. A map that falls short or runs over
    // fails here.
    EXPECT_EQ(static_cast<size_t>(blocks), types.size());
    return types;
}

TEST(PelkEngine, SizesAndName)
{
    // The bound is fixed for each size. Zero or negative sizes still give 5032, and the largest
    // size saturates at INT_MAX instead of overflowing.
    EXPECT_EQ(974872, PelkH263::requiredEncodeBufferSize(640, 480));
    EXPECT_EQ(1520332, PelkH263::requiredEncodeBufferSize(800, 600));
    EXPECT_EQ(5440, PelkH263::requiredEncodeBufferSize(16, 8));
    EXPECT_EQ(5032, PelkH263::requiredEncodeBufferSize(0, -5));
    EXPECT_EQ(INT_MAX, PelkH263::requiredEncodeBufferSize(INT_MAX, INT_MAX));
    // The name carries both constructor levels in order, so (3, 7) gives "Q=3,7".
    EXPECT_EQ("PelkH261(Q=3,7)", PelkH263(3, 7, false).name());
    // requiresUpcomingFrame follows the third constructor argument.
    EXPECT_TRUE(PelkH263(2, 2, true).requiresUpcomingFrame());
    EXPECT_FALSE(PelkH263(2, 2, false).requiresUpcomingFrame());
}

TEST(PelkEngine, CapabilitiesOfEachFormatAtEveryLevel)
{
    // Each SIMD level available here is forced in turn, so every code path must report the same
    // capabilities.
    for (SimdLevel level : availableSimdLevels()) {
        ScopedSimdLevel forced(level);
        for (int f = -1; f <= 9; ++f) {
            const PixelFormat format = static_cast<PixelFormat>(f);
            // The values -1 to 9 include out-of-range formats. Compression accepts formats 1 and 3
            // to 7, and decompression accepts 1 to 5.
            EXPECT_EQ(f >= 1 && f <= 7 && f != 2, PelkH263::canCompress(format))
                << f << " " << simdLevelName(level);
            EXPECT_EQ(f >= 1 && f <= 5, PelkH263::canDecompress(format)) << f << " " << simdLevelName(level);
        }
    }
}

TEST(PelkEngine, InitRefusesGeometryItCannotHold)
{
    const struct {
        int width, height, stride, format;
    } refused[] = {
        {0, 8, 64, 1},
        {16, 0, 64, 1},
        {-16, 8, 64, 1},
        {16, -8, 64, 1},
        {16385, 8, 65540, 1},
        {16, 16385, 64, 1},
        {16, 8, 63, 1},
        {16, 8, 47, 4},
        {16, 8, -64, 1},
        {16, 8, 64, 0},
        {16, 8, 64, 8},
    };
    Rgba picture(16, 8);
    Bytes out(static_cast<size_t>(PelkH263::requiredEncodeBufferSize(16, 8)), 0xEE);
    for (const auto& g : refused) {
        // Each engine first takes a good geometry. This checks that a refused init also drops the
        // earlier one, and not just that it rejects the new values.
        PelkH263 engine(2, 2, false);
        ASSERT_EQ(0, engine.init(16, 8, 64, PIXEL_FORMAT_RGBA));
        EXPECT_NE(0, engine.init(g.width, g.height, g.stride, static_cast<PixelFormat>(g.format)))
            << g.width << "x" << g.height << " stride " << g.stride << " format " << g.format;
        // Without a picture nothing is coded or decoded.
        EXPECT_EQ(0u, compressInto(engine, &picture, nullptr, out));
        EXPECT_EQ(0xEE, out[0]);
        // Version 1, levels 2 and 2, the keyframe flag, a one-run map with 0x41 (one block of type
        // 1), and a row byte. With no geometry, the engine must answer 1 anyway.
        const Bytes frame = {1, 2, 2, 1, 1, 0, 0, 0, 0x41, 1};
        EXPECT_EQ(1,
            engine.tryDecompressFrame(
                frame.data(), frame.size(), picture.pixels.data(), picture.pixels.size()));
    }
    PelkH263 wide(2, 2, false);
    // Width 16384 is the largest accepted; 16385 is refused above.
    EXPECT_EQ(0, wide.init(16384, 8, 16384 * 4, PIXEL_FORMAT_RGBA));
    // A stride larger than the row needs is accepted.
    EXPECT_EQ(0, wide.init(16, 8, 100, PIXEL_FORMAT_RGB)) << "rows may be padded";
}

TEST(PelkEngine, RefusesABufferBelowTheBoundAndWritesNothing)
{
    PelkH263 engine(2, 2, false);
    ASSERT_EQ(0, engine.init(40, 24, 160, PIXEL_FORMAT_RGBA));
    std::mt19937 random(1);
    Rgba noise(40, 24);
    noise.noise(0, 0, 40, 24, random);
    // One byte below the bound gives 0 and leaves every byte at 0xEE. Exactly the bound is enough,
    // even for full noise.
    Bytes small(static_cast<size_t>(PelkH263::requiredEncodeBufferSize(40, 24)) - 1, 0xEE);
    EXPECT_EQ(0u, compressInto(engine, &noise, nullptr, small));
    EXPECT_EQ(Bytes(small.size(), 0xEE), small);
    Bytes enough(small.size() + 1);
    EXPECT_GT(compressInto(engine, &noise, nullptr, enough), 1u);
}

TEST(PelkEngine, KeyframesCodeEveryBlockInBothModes)
{
    // 64 x 40 pixels make 4 x 5 = 20 blocks of 16 x 8.
    const Rgba a = screenPicture(64, 40, 1);
    Rgba b = a;
    changeScreen(b, 1, 1);
    for (bool lookAhead : {false, true}) {
        PelkH263 engine(2, 5, lookAhead);
        ASSERT_EQ(0, engine.init(64, 40, 256, PIXEL_FORMAT_RGBA));
        Bytes out(static_cast<size_t>(PelkH263::requiredEncodeBufferSize(64, 40)));
        // In look-ahead mode the engine takes the next picture and the current one. In normal mode
        // it takes the current picture and the previous one.
        const auto frame = [&](const Rgba* next, const Rgba* current, const Rgba* previous) {
            const size_t size = lookAhead ? compressInto(engine, next, current, out)
                                          : compressInto(engine, current, previous, out);
            return Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
        };
        if (lookAhead) {
            EXPECT_EQ(Bytes{0}, frame(&a, nullptr, nullptr)) << "no frame to code yet";
        }
        const Bytes first = frame(&a, &a, nullptr);
        ASSERT_GT(first.size(), 1u);
        // Byte 3 is the keyframe flag. No block type in a keyframe may be 0.
        EXPECT_EQ(1, first[3]);
        for (uint8_t type : blockTypes(first, 20))
            EXPECT_NE(0, type);
        EXPECT_EQ(Bytes{0}, frame(&a, &a, &a)) << "the same picture again";
        // In look-ahead mode, a is coded here with b next, and a matches the frame before it.
        const Bytes changed = frame(&b, lookAhead ? &a : &b, &a);
        if (lookAhead) {
            EXPECT_EQ(Bytes{0}, changed) << "a change is coded in the frame it appears in";
        }
        // The forced keyframe codes all 20 blocks, even though the picture has not changed.
        engine.forceNextFrameToBeAKeyframe();
        const Bytes forced = frame(&b, &b, &b);
        ASSERT_GT(forced.size(), 1u);
        EXPECT_EQ(1, forced[3]);
        for (uint8_t type : blockTypes(forced, 20))
            EXPECT_NE(0, type);
    }
}

TEST(PelkEngine, OneByteFramesChangeNothing)
{
    PelkH263 decoder(0, 0, false);
    ASSERT_EQ(0, decoder.init(24, 10, 100, PIXEL_FORMAT_BGRA));
    Picture picture(24, 10, PIXEL_FORMAT_BGRA, 4, 0x5A);
    const Bytes before = picture.bytes;
    // An empty frame and single-byte frames, including 0xFF, go through both decode calls. Each
    // must return 0 and leave the picture as it was.
    for (const Bytes& frame : {Bytes{}, Bytes{0x00}, Bytes{0x01}, Bytes{0xFF}}) {
        decoder.decompressFrame(frame.data(), frame.size(), picture.data(), picture.bytes.size());
        EXPECT_EQ(
            0, decoder.tryDecompressFrame(frame.data(), frame.size(), picture.data(), picture.bytes.size()));
        EXPECT_EQ(before, picture.bytes);
    }
}

TEST(PelkEngine, ABadVersionDrawsItsMarkerClippedToThePicture)
{
    PelkH263 decoder(0, 0, false);
    ASSERT_EQ(0, decoder.init(100, 10, 404, PIXEL_FORMAT_BGRA));
    Picture picture(100, 10, PIXEL_FORMAT_BGRA, 4, 0x5A);
    // Version 2 is a known other version, so the result is 2 and not 1.
    const Bytes frame = {2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(
        2, decoder.tryDecompressFrame(frame.data(), frame.size(), picture.data(), picture.bytes.size()));
    decoder.decompressFrame(frame.data(), frame.size(), picture.data(), picture.bytes.size());
    int set = 0;
    for (int y = 0; y < 10; ++y) {
        // The stride of 404 leaves bytes 400 to 403 of each row as padding. The marker must leave
        // that padding alone, while every pixel byte of the 100 x 10 picture ends up black or
        // white.
        for (int i = 0; i < 404; ++i) {
            const uint8_t v = picture.bytes[y * 404 + i];
            if (i >= 400) {
                EXPECT_EQ(0x5A, v) << "row padding";
            } else {
                EXPECT_TRUE(v == 0x00 || v == 0xFF);
            }
            set += v == 0xFF;
        }
    }
    EXPECT_GT(set, 0);
}

} // namespace
} // namespace jyv
