/*
 * Tests the run-length map of per-block type bytes. compressBlockHeader writes it and
 * decompressBlockHeaderSafe reads it back. BlockHeaderCompressor's compress, decompress and
 * decompressSafe work on the run bytes alone, with explicit limits. Expected maps hold four
 * leading bytes and then one byte per run of up to 63 blocks of one type.
 */
#include <gtest/gtest.h>

#include <vector>

#include "BlockHeaderCompressor.h"

namespace jyv {
namespace {

typedef std::vector<uint8_t> Bytes;

Bytes typesOf(std::initializer_list<std::pair<int, uint8_t>> runs)
{
    Bytes types;
    for (const auto& r : runs)
        types.insert(types.end(), static_cast<size_t>(r.first), r.second);
    return types;
}

Bytes writeMap(const Bytes& types)
{
    // The output gets 4 bytes plus one per block, enough for every case, and is cut to the length
    // returned.
    Bytes out(types.size() + 4, 0xEE);
    const int written = compressBlockHeader(out.data(), types.data(), static_cast<int>(types.size()));
    out.resize(static_cast<size_t>(written));
    return out;
}

TEST(BlockTypeMap, WritesRunsOfUpTo63Blocks)
{
    const struct {
        Bytes types;
        Bytes map;
    } cases[] = {
        {typesOf({{100, 1}}), {2, 0, 0, 0, 0x7F, 0x65}},
        {typesOf({{64, 0}, {1, 2}}), {3, 0, 0, 0, 0x3F, 0x01, 0x81}},
        {typesOf({{1, 0}, {1, 1}}), {2, 0, 0, 0, 0x01, 0x41}},
        {typesOf({{63, 3}}), {1, 0, 0, 0, 0xFF}},
        {typesOf({{1, 1}, {1, 2}, {1, 1}}), {3, 0, 0, 0, 0x41, 0x81, 0x41}},
        {Bytes{}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.map, writeMap(c.types));
        // Reading into a 0xEE-filled grid with a limit of twice the block count must return the
        // map's full length and rebuild every type.
        Bytes types(c.types.size(), 0xEE);
        EXPECT_EQ(static_cast<int>(c.map.size()),
            decompressBlockHeaderSafe(c.map.data(), 2 * static_cast<int>(types.size()), types.data(),
                static_cast<int>(types.size())));
        EXPECT_EQ(c.types, types);
    }
}

TEST(BlockTypeMap, ReadingRefusesMapsThatDoNotFillTheGridExactly)
{
    // 65 blocks need more than one 63-block run.
    const int n = 65;
    const struct {
        const char* what;
        Bytes map;
        int maxRunBytes;
        int expected;
    } cases[] = {
        {"exact, with runs of length 0", {4, 0, 0, 0, 0x3F, 0x00, 0xC0, 0x82}, 130, 8},
        {"one block short", {2, 0, 0, 0, 0x3F, 0x41}, 130, -1},
        {"one block over", {3, 0, 0, 0, 0x3F, 0x01, 0x42}, 130, -1},
        {"count above the limit", {3, 0, 0, 0, 0x3F, 0x01, 0x81}, 2, -1},
        {"count taken unsigned", {0xFF, 0xFF, 0xFF, 0xFF, 0x3F}, 130, -1},
    };
    for (const auto& c : cases) {
        // Each case reads into a fresh 0xEE grid; -1 is the refusal, and only the exact map
        // returns its length, 8.
        Bytes types(n, 0xEE);
        EXPECT_EQ(c.expected, decompressBlockHeaderSafe(c.map.data(), c.maxRunBytes, types.data(), n))
            << c.what;
    }
}

TEST(BlockTypeMap, AnOverflowingRunWritesNothing)
{
    BlockHeaderCompressor runs;
    const Bytes map = {0x42, 0x43};
    Bytes types(4, 0xEE);
    EXPECT_EQ(-1, runs.decompressSafe(map.data(), 2, types.data(), 4));
    // The first run is written, and the second, which would overrun the 4-block grid, writes
    // nothing.
    EXPECT_EQ((Bytes{1, 1, 0xEE, 0xEE}), types);
    EXPECT_EQ(-1, runs.decompress(map.data(), 2, types.data(), 4));
    EXPECT_EQ(2, runs.decompress(map.data(), 1, types.data(), 4))
        << "the unchecked form accepts a short fill";
}

TEST(BlockTypeMap, CompressStopsAtItsCapacity)
{
    BlockHeaderCompressor runs;
    const Bytes types = typesOf({{1, 0}, {1, 1}, {1, 2}});
    Bytes out(3, 0xEE);
    // Three single-block runs of different types need three run bytes, so capacity 2 gives -1 and
    // capacity 3 gives 3.
    EXPECT_EQ(-1, runs.compress(types.data(), 3, out.data(), 2));
    EXPECT_EQ(3, runs.compress(types.data(), 3, out.data(), 3));
    EXPECT_EQ((Bytes{0x01, 0x41, 0x81}), out);
}

} // namespace
} // namespace jyv
