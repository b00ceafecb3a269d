// Frames the engine must write byte for byte: pictures whose planes are flat
// or carry only DC coefficients, where every bit of the frame is fixed.
#include "test_pictures.h"

#include "cpu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace jyv {
namespace {

// Reads pairs of hex digits and skips single spaces. Any other layout breaks the pairing.
Bytes hex(const char* text)
{
    Bytes bytes;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return bytes;
}

Bytes compress(PelkH263& engine, const Rgba* src, const Rgba* other)
{
    // At least one picture must be non-null, since its size gives the buffer bound. The output is
    // cut to the returned size.
    const Rgba& any = src ? *src : *other;
    Bytes out(static_cast<size_t>(PelkH263::requiredEncodeBufferSize(any.width, any.height)));
    const size_t size = engine.compressFrame(src ? src->pixels.data() : nullptr, 0,
        other ? other->pixels.data() : nullptr, out.data(), out.size());
    out.resize(size);
    return out;
}

Bytes keyframeOf(const Rgba& picture, int level)
{
    // A fresh engine makes the picture its first frame, which is a keyframe.
    PelkH263 engine(level, level, false);
    EXPECT_EQ(0, engine.init(picture.width, picture.height, picture.stride(), PIXEL_FORMAT_RGBA));
    return compress(engine, &picture, nullptr);
}

// Black in columns 0-7, white in 8-15.
Rgba halves()
{
    // Pixels are written as 0xAABBGGRR words, so 0xFF000000 is opaque black.
    Rgba p(16, 8, 0xFF000000u);
    p.fill(8, 0, 8, 8, 0xFFFFFFFFu);
    return p;
}

class EngineVectors : public ::testing::TestWithParam<SimdLevel> {
protected:
    // The level is forced in the constructor, so the whole test body runs at the parameter's SIMD
    // level.
    EngineVectors()
        : m_level(GetParam())
    {
    }
    ScopedSimdLevel m_level;
};

TEST_P(EngineVectors, SolidKeyframesAreFlatAtEveryLevel)
{
    // Each frame has version 01, both levels, keyframe 01, run count 1, and map 0x41. Then comes a
    // length word of 8 (twice the 4 row bytes) and the four plane bytes. For a solid colour, those
    // plane bytes do not depend on q.
    for (int q : {2, 3, 8, 14}) {
        char levels[8];
        // "%02X %02X " is 6 characters plus the terminator, so it fits in 8.
        std::snprintf(levels, sizeof levels, "%02X %02X ", q, q);
        const struct {
            uint32_t rgba;
            const char* planes;
        } cases[]
            = {{0xFF000000u, "43 0C 38 20"}, {0xFFFFFFFFu, "AF 0F 38 20"}, {0x800000FFu, "4B AD 35 3C"}};
        for (const auto& c : cases) {
            const std::string expected
                = std::string("01 ") + levels + "01 01 00 00 00 41 08 00 00 00 " + c.planes;
            EXPECT_EQ(hex(expected.c_str()), keyframeOf(Rgba(16, 8, c.rgba), q))
                << q << " " << std::hex << c.rgba;
        }
    }
}

TEST_P(EngineVectors, ChangedBlocksOfANormalModeSequence)
{
    PelkH263 engine(3, 3, false);
    ASSERT_EQ(0, engine.init(32, 8, 128, PIXEL_FORMAT_RGBA));
    const Rgba black(32, 8);
    Rgba rightWhite(32, 8);
    rightWhite.fill(16, 0, 16, 8, 0xFFFFFFFFu);
    // 32 x 8 is two blocks. The map 0x42 codes both as type 1, and the length 0x10 covers 8 row
    // bytes.
    EXPECT_EQ(hex("01 03 03 01 01 00 00 00 42 10 00 00 00 43 0C 38 E0 10 03 0E 08"),
        compress(engine, &black, nullptr));
    EXPECT_EQ(
        hex("01 03 03 00 02 00 00 00 01 41 08 00 00 00 AF 0F 38 20"), compress(engine, &rightWhite, &black));
    // An unchanged picture gives the single byte 00.
    EXPECT_EQ(hex("00"), compress(engine, &rightWhite, &rightWhite));
    engine.forceNextFrameToBeAKeyframe();
    // This matches the first keyframe except at one plane byte, where the right block is now
    // white.
    EXPECT_EQ(hex("01 03 03 01 01 00 00 00 42 10 00 00 00 43 0C 38 E0 EB 03 0E 08"),
        compress(engine, &rightWhite, &rightWhite));
}

TEST_P(EngineVectors, DcOnlyPlanes)
{
    // 4x4 squares, black at the top left.
    Rgba checker(16, 8, 0xFF000000u);
    // At y 0 the white squares start at x 4; at y 4 they start at x 0. Both step by 8, so the
    // top-left square is black.
    for (int y = 0; y < 8; y += 4) {
        for (int x = 4 - (y / 4) * 4; x < 16; x += 8)
            checker.fill(x, y, 4, 4, 0xFFFFFFFFu);
    }
    // 17 x 9 rounds up to 2 x 2 blocks: map 0x44 gives four blocks of type 1. Each of the two
    // block rows has its own length word of 0x1C, which is 14 bytes.
    const Rgba white17x9(17, 9, 0xFFFFFFFFu);
    const struct {
        const Rgba picture;
        int level;
        const char* frame;
    } cases[] = {
        {halves(), 2, "01 02 02 01 01 00 00 00 41 14 00 00 00 20 A4 B6 A5 4A A4 B6 35 E0 80"},
        {halves(), 3, "01 03 03 01 01 00 00 00 41 14 00 00 00 16 AE 24 AF DC AE 24 3F E0 80"},
        {halves(), 8, "01 08 08 01 01 00 00 00 41 14 00 00 00 08 AE 6E AE 92 AF 6E 3E E0 80"},
        {white17x9, 3,
            "01 03 03 01 01 00 00 00 44 1C 00 00 00 AF 0F 38 A0 CE CA ED 2B C9 CA ED 0F 38 20 1C 00 00 00 3A FF CA "
            "ED 3F E0 80 3A 2B B7 FF 3F E0 80"},
        {white17x9, 2,
            "01 02 02 01 01 00 00 00 44 1C 00 00 00 AF 0F 38 A0 75 AA 44 A9 6D AA 44 0D 38 20 1C 00 00 00 D6 55 AA "
            "44 35 E0 80 D6 A9 12 55 35 E0 80"},
        {checker, 3, "01 03 03 01 01 00 00 00 41 1E 00 00 00 16 2A C9 CA AD 92 BC 72 AB 24 2B B7 03 0E 08"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(c.frame), keyframeOf(c.picture, c.level))
            << c.picture.width << "x" << c.picture.height << " level " << c.level;
}

TEST_P(EngineVectors, LookAheadSequence)
{
    // Levels 3 and 7 differ, so the map type shows which level a block uses.
    PelkH263 engine(3, 7, true);
    ASSERT_EQ(0, engine.init(16, 8, 64, PIXEL_FORMAT_RGBA));
    const Rgba black(16, 8), white(16, 8, 0xFFFFFFFFu);
    EXPECT_EQ(hex("00"), compress(engine, &black, nullptr)) << "nothing to code yet";
    // The first real frame codes black, the earlier picture, as a keyframe with map 0x81 (one
    // type-2 block). Its plane bytes equal those of the solid black keyframe.
    EXPECT_EQ(hex("01 03 07 01 01 00 00 00 81 08 00 00 00 43 0C 38 20"), compress(engine, &white, &black));
    EXPECT_EQ(hex("01 03 07 00 01 00 00 00 81 08 00 00 00 AF 0F 38 20"), compress(engine, &black, &white));
    // With no next picture, the pending black is coded with map 0x41 (type 1). After that nothing
    // is left, so the next call gives 00.
    EXPECT_EQ(hex("01 03 07 00 01 00 00 00 41 08 00 00 00 43 0C 38 20"), compress(engine, nullptr, &black));
    EXPECT_EQ(hex("00"), compress(engine, nullptr, &black));
}

TEST_P(EngineVectors, SolidFramesDecodeToTheirColours)
{
    const struct {
        const char* frame;
        uint8_t bgra[4];
    } cases[] = {
        {"01 02 02 01 01 00 00 00 41 08 00 00 00 43 0C 38 20", {0x00, 0x00, 0x00, 0xFF}},
        {"01 02 02 01 01 00 00 00 41 08 00 00 00 AF 0F 38 20", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"01 02 02 01 01 00 00 00 41 08 00 00 00 4B AD 35 3C", {0x00, 0x01, 0xFF, 0xFF}},
        {"01 02 02 01 01 00 00 00 41 14 00 00 00 20 A4 B6 A5 4A A4 B6 35 E0 80", {0, 0, 0, 0}},
        {"01 08 08 01 01 00 00 00 41 14 00 00 00 08 AE 6E AE 92 AF 6E 3E E0 80", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        PelkH263 decoder(0, 0, false);
        ASSERT_EQ(0, decoder.init(16, 8, 64, PIXEL_FORMAT_BGRA));
        // The 0x77 fill shows any pixel the decoder fails to write.
        Picture picture(16, 8, PIXEL_FORMAT_BGRA, 0, 0x77);
        const Bytes frame = hex(c.frame);
        ASSERT_EQ(
            0, decoder.tryDecompressFrame(frame.data(), frame.size(), picture.data(), picture.bytes.size()));
        for (int x = 0; x < 16; ++x) {
            // The two-colour frames hold black on the left and white on the right.
            const bool halves = c.bgra[3] == 0;
            const uint8_t v = x < 8 ? 0x00 : 0xFF;
            const uint8_t expected[4]
                = {halves ? v : c.bgra[0], halves ? v : c.bgra[1], halves ? v : c.bgra[2], 0xFF};
            for (int y = 0; y < 8; ++y)
                EXPECT_EQ(0, std::memcmp(expected, &picture.bytes[y * 64 + x * 4], 4))
                    << c.frame << " at " << x << "," << y;
        }
    }
}

// Each instantiation is named by its SIMD level.
INSTANTIATE_TEST_SUITE_P(Levels, EngineVectors, ::testing::ValuesIn(availableSimdLevels()),
    [](const ::testing::TestParamInfo<SimdLevel>& info) { return std::string(simdLevelName(info.param)); });

} // namespace
} // namespace jyv
