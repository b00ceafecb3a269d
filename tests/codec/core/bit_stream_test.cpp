#include "BitStream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace jyv {
namespace {

std::vector<uint8_t> written(const std::vector<std::pair<uint32_t, uint32_t>>& appends)
{
    std::vector<uint8_t> buffer(64, 0xEE);
    BitStreamWriter w(buffer.data(), buffer.size());
    for (auto [x, len] : appends)
        w.appendBits(x, len);
    buffer.resize(w.byteSize());
    return buffer;
}

TEST(BitStream, WriterPacksLeastSignificantBitFirst)
{
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> appends;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {{}, {}},
        {{{1, 1}}, {0x01}},
        {{{0xAB, 8}}, {0xAB}},
        {{{1, 1}, {0, 8}}, {0x01, 0x00}}, // 9 bits take 2 bytes
        {{{3, 2}, {100, 8}}, {0x93, 0x01}},
        // A value ending exactly at a word end; the next word starts afresh.
        {{{0x12345678, 32}, {1, 1}}, {0x78, 0x56, 0x34, 0x12, 0x01}},
        {{{0x7FFFFFFF, 31}, {0, 1}, {5, 3}}, {0xFF, 0xFF, 0xFF, 0x7F, 0x05}},
        // A 32-bit value at bit 4: its low 28 bits end the first word, its
        // high 4 bits start the next.
        {{{0xF, 4}, {0xA1B2C3D4, 32}}, {0x4F, 0x3D, 0x2C, 0x1B, 0x0A}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(written(c.appends), c.bytes);
}

TEST(BitStream, RewindClearsTheBitsAboveThePosition)
{
    std::vector<uint8_t> buffer(16, 0xEE);
    BitStreamWriter w(buffer.data(), buffer.size());
    w.appendBits(0x5, 3);
    w.appendBits(0xFFFFFFFF, 32);
    w.appendBits(0x3FF, 10);
    w.rewind(3);
    EXPECT_EQ(w.bitPosition(), 3u);
    EXPECT_EQ(w.byteSize(), 1u);
    EXPECT_EQ(buffer[0], 0x05);
    w.appendBits(1, 2);
    EXPECT_EQ(buffer[0], 0x0D);
    w.rewind(0);
    EXPECT_EQ(w.byteSize(), 0u);
    w.appendBits(0x2, 2);
    EXPECT_EQ(buffer[0], 0x02);
    EXPECT_EQ(buffer[1], 0x00);
}

TEST(BitStream, ReaderReadsWhatTheWriterWrote)
{
    std::mt19937 rng(7);
    std::vector<std::pair<uint32_t, uint32_t>> values;
    std::vector<uint8_t> buffer(4096);
    BitStreamWriter w(buffer.data(), buffer.size());
    for (int i = 0; i < 800; ++i) {
        const uint32_t len = 1 + rng() % 32;
        const uint32_t x = len == 32 ? rng() : rng() & ((1u << len) - 1);
        values.push_back({x, len});
        w.appendBits(x, len);
    }
    // The reader sees only the bytes that hold stream bits.
    BitStreamReader r(buffer.data(), w.byteSize());
    for (auto [x, len] : values) {
        if (len == 32)
            EXPECT_EQ(r.readBits32(), x);
        else
            EXPECT_EQ(r.readBits(len), x);
    }
    EXPECT_FALSE(r.overrun());
    EXPECT_EQ(r.byteSize(), w.byteSize());
}

TEST(BitStream, PeekAcrossAWordEnd)
{
    // 29 bits consumed leave 3 in the first word; a 12-bit peek takes the
    // other 9 from the next word.
    const uint8_t data[8] = {0x00, 0x00, 0x00, 0xA0, 0x6D, 0x01, 0x00, 0x00};
    BitStreamReader r(data, sizeof data);
    r.skipBits(29);
    EXPECT_EQ(r.peekBits(12), 0xB6Du);
    EXPECT_EQ(r.readBits(3), 0x5u);
    EXPECT_EQ(r.readBits(9), 0x16Du);
}

TEST(BitStreamBounds, ReaderYieldsZerosPastTheEndAndReportsConsumingThem)
{
    // The reader is given a view inside a larger buffer: bytes after the
    // view must not be seen.
    const uint8_t bytes[6] = {0xFF, 0x81, 0xFF, 0xFF, 0xFF, 0xFF};
    BitStreamReader r(bytes, 2);
    EXPECT_EQ(r.peekBits(31), 0x81FFu);
    EXPECT_EQ(r.readBits(12), 0x1FFu);
    EXPECT_EQ(r.peekBits(20), 0x8u); // peeking past the end is fine
    EXPECT_FALSE(r.overrun());
    r.skipBits(4);
    EXPECT_FALSE(r.overrun()); // exactly at the end
    EXPECT_EQ(r.readBits32(), 0u);
    EXPECT_TRUE(r.overrun());

    BitStreamReader empty(nullptr, 0);
    EXPECT_EQ(empty.peekBits(12), 0u);
    EXPECT_FALSE(empty.overrun());
}

TEST(BitStreamBounds, ReaderOfAnExactlySizedHeapBufferStaysInside)
{
    // Under AddressSanitizer any read past these bytes is reported.
    for (size_t size = 1; size <= 12; ++size) {
        std::vector<uint8_t> data(size, 0xFF);
        BitStreamReader r(data.data(), data.size());
        uint64_t ones = 0;
        while (r.bitPosition() < size * 8 + 64)
            ones += __builtin_popcount(r.readBits(7));
        EXPECT_EQ(ones, size * 8);
    }
}

} // namespace
} // namespace jyv
