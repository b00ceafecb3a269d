// Damaged and foreign frames: every one gives result 1 (or 2 for another
// version), never reads or writes outside its buffers, and gets its marker.
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <vector>

namespace jyv {
namespace {

struct Decoder {
    PelkH263 engine{0, 0, false};
    Picture picture;
    Decoder(int width, int height)
        : picture(width, height, PIXEL_FORMAT_BGRA, 8, 0x5A)
    {
        EXPECT_EQ(0, engine.init(width, height, picture.stride, PIXEL_FORMAT_BGRA));
    }
    // Decodes from an exact-size copy so that AddressSanitizer sees any read
    // past the frame's end.
    int decode(const Bytes& frame)
    {
        const std::vector<uint8_t> exact(frame);
        const int result
            = engine.tryDecompressFrame(exact.data(), exact.size(), picture.data(), picture.bytes.size());
        if (result != 0)
            engine.drawErrorMessage(picture.data(), result);
        return result;
    }
    bool markerDrawn() const
    {
        for (int x = 0; x < 120 && x < picture.width; ++x) {
            const uint8_t v = picture.bytes[static_cast<size_t>(x) * 4];
            if (v != 0x00 && v != 0xFF)
                return false;
        }
        return true;
    }
};

uint32_t readU32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Where each block row of a frame starts.
std::vector<size_t> rowStarts(const Bytes& frame, int rows)
{
    std::vector<size_t> starts;
    size_t pos = 8 + readU32(frame, 4);
    for (int r = 0; r < rows; ++r) {
        starts.push_back(pos);
        pos += (frame[pos] & 1) ? 1 : 4 + readU32(frame, pos) / 2;
    }
    return starts;
}

// A keyframe of screen content, 130 x 40 pixels (9 x 5 blocks).
Bytes goodFrame()
{
    Rgba picture = screenPicture(130, 40, 21);
    std::mt19937 random(5);
    picture.noise(0, 20, 40, 10, random);
    return encodeSequence({picture}, 2, false)[0];
}

TEST(DamagedFrames, EveryCutOfAFrameIsCorrupt)
{
    const Bytes good = goodFrame();
    Decoder decoder(130, 40);
    ASSERT_EQ(0, decoder.decode(good));
    for (size_t size = 2; size < good.size(); ++size) {
        ASSERT_EQ(1, decoder.decode(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size))))
            << size;
        ASSERT_TRUE(decoder.markerDrawn());
    }
}

TEST(DamagedFrames, RowsThatDisagreeWithTheirBlocks)
{
    const Bytes good = goodFrame();
    const std::vector<size_t> starts = rowStarts(good, 5);
    ASSERT_EQ(0, good[starts[2]] & 1) << "row 2 holds coded blocks";
    const uint32_t length = readU32(good, starts[2]) / 2;

    // The coded blocks need one byte more than the row holds.
    Bytes shortRow = good;
    shortRow.erase(shortRow.begin() + static_cast<std::ptrdiff_t>(starts[2] + 4 + length - 1));
    shortRow[starts[2]] -= 2;
    // A row marked empty while its blocks are coded.
    Bytes emptied(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(starts[2]));
    emptied.push_back(0x01);
    emptied.insert(emptied.end(), good.begin() + static_cast<std::ptrdiff_t>(starts[3]), good.end());
    // Row 4 longer than its piece (rows 0 and 4, 387 bytes a block) can
    // hold, with the bytes present.
    Bytes huge(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(starts[4]));
    const uint32_t hugeLength = 2 * 387 * 9 + 1;
    for (int i = 0; i < 4; ++i)
        huge.push_back(static_cast<uint8_t>((2 * hugeLength) >> (8 * i)));
    huge.insert(huge.end(), hugeLength, 0);
    // Levels outside 2..14 where blocks use them.
    Bytes level1 = good, level15 = good;
    level1[1] = 1;
    level15[1] = 15;

    Decoder decoder(130, 40);
    EXPECT_EQ(1, decoder.decode(shortRow));
    EXPECT_EQ(1, decoder.decode(emptied));
    EXPECT_EQ(1, decoder.decode(huge));
    EXPECT_EQ(1, decoder.decode(level1));
    EXPECT_EQ(1, decoder.decode(level15));
    EXPECT_TRUE(decoder.markerDrawn());

    // A row padded beyond what its blocks need decodes as the plain one.
    Bytes padded = good;
    padded.insert(padded.begin() + static_cast<std::ptrdiff_t>(starts[2] + 4 + length), {0, 0, 0});
    padded[starts[2]] += 6;
    Decoder plain(130, 40), fromPadded(130, 40);
    ASSERT_EQ(0, plain.decode(good));
    ASSERT_EQ(0, fromPadded.decode(padded));
    EXPECT_EQ(plain.picture.bytes, fromPadded.picture.bytes);
}

TEST(DamagedFrames, RandomDamageNeverCrashes)
{
    const Bytes good = goodFrame();
    std::mt19937 random(17);
    Decoder decoder(130, 40);
    int results[3] = {};
    for (int i = 0; i < 3000; ++i) {
        Bytes frame = good;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c) {
            // Mostly in the header, map and length words, where damage is subtle.
            const size_t at = random() % 2 ? random() % 64 : random() % frame.size();
            frame[at % frame.size()] = static_cast<uint8_t>(random());
        }
        if (random() % 4 == 0)
            frame.resize(2 + random() % frame.size());
        const int result = decoder.decode(frame);
        ASSERT_TRUE(result >= 0 && result <= 2);
        ++results[result];
    }
    EXPECT_GT(results[1], 0);
}

} // namespace
} // namespace jyv
