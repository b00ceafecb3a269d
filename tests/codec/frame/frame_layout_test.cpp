/*
 * Builds frames byte by byte and checks that packFrame writes them and unpackFrame reads them
 * back. The layout is four header bytes (version, two levels, keyframe flag), a run-count word and
 * the run map, then one entry per block row. A row entry is either a little-endian length word
 * holding twice the byte count followed by the bytes, or one odd byte for an empty row. Reader
 * pairs a BlockGrid with an InterlacedRowSet built from its block counts, so unpackFrame can fill
 * the type map, record each row's offset and size, and return kFrameDecoded, kFrameCorrupt or
 * kFrameBadVersion. The damage tests check refused layouts case by case and then random mutations
 * under AddressSanitizer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "FrameLayout.h"
#include "InterlacedRowBuffers.h"

namespace jyv {
namespace {

typedef std::vector<uint8_t> Bytes;

void append(Bytes& b, std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }
void appendU32(Bytes& b, uint32_t v)
{
    append(b, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
void appendRow(Bytes& b, const Bytes& row)
{
    // Storing twice the size keeps a length word's first byte even. An odd first byte can then
    // mark an empty row.
    appendU32(b, 2 * static_cast<uint32_t>(row.size()));
    b.insert(b.end(), row.begin(), row.end());
}

// A frame reader over a picture of the given size.
struct Reader {
    BlockGrid grid;
    InterlacedRowSet rows;
    Bytes typeMap;
    int levelHi = -1;
    int levelLo = -1;

    Reader(int width, int height)
        : grid(width, height)
        , typeMap(static_cast<size_t>(grid.blocks()))
    {
        // unpackFrame needs the row set built for this grid before any read.
        EXPECT_TRUE(rows.build(grid.blocksW, grid.blocksH));
    }
    int read(const Bytes& frame)
    {
        return unpackFrame(frame.data(), frame.size(), grid, typeMap.data(), rows, &levelHi, &levelLo);
    }
    // The bytes of `frame` recorded for block row r.
    Bytes rowBytes(const Bytes& frame, int r)
    {
        // Rows are dealt over four pieces: row r goes to piece r % 4 at index r / 4, so row 4 is
        // piece 0, index 1.
        InterlacedRowInfo& info = rows.info(r % 4);
        const uint8_t* p = frame.data() + info.rowOffset(r / 4);
        return Bytes(p, p + info.rowSize(r / 4));
    }
};

// 32x8 picture, normal mode, levels 3/3, only the right block coded.
Bytes rightBlockFrame(const Bytes& row)
{
    // Version 1, levels 3 and 3, not a keyframe. The two runs are 0x01 (one block of type 0) and
    // 0x41 (one block of type 1), so only the right block has row bytes.
    Bytes f = {1, 3, 3, 0};
    appendU32(f, 2);
    append(f, {0x01, 0x41});
    appendRow(f, row);
    return f;
}

TEST(FrameLayout, PacksTheMapAndRowsOfThePieces)
{
    const BlockGrid grid(32, 8);
    InterlacedRowSet rows;
    ASSERT_TRUE(rows.build(grid.blocksW, grid.blocksH));
    // The 0xEE fill shows which bytes packFrame writes.
    Bytes typeMap(2), out(static_cast<size_t>(requiredFrameBufferSize(grid)), 0xEE);

    rows.info(0).SetEncodedRowData(0, 0, 0);
    rows.info(0).BlockTypes(0)[0] = 0;
    rows.info(0).BlockTypes(0)[1] = 0;
    // With every block of type 0 and no row bytes, packFrame returns 0 and writes no frame.
    EXPECT_EQ(0u, packFrame(rows, grid, typeMap.data(), out.data())) << "no coded row";

    rows.info(0).BlockTypes(0)[1] = 1;
    const Bytes row = {0xAA, 0xBB, 0xCC};
    std::copy(row.begin(), row.end(), rows.info(0).data());
    rows.info(0).SetEncodedRowData(0, 0, 3);
    const size_t size = packFrame(rows, grid, typeMap.data(), out.data());
    const Bytes expected = rightBlockFrame(row);
    ASSERT_EQ(expected.size(), size);
    // The first four header bytes are not compared. From the run count on, the output must equal
    // the hand-built frame.
    EXPECT_EQ(Bytes(expected.begin() + 4, expected.end()), Bytes(out.begin() + 4, out.begin() + size));
    EXPECT_EQ((Bytes{0, 1}), typeMap);
}

TEST(FrameLayout, RecordsEachRowWhereItLiesInTheFrame)
{
    // 16 x 40: five block rows of one block; rows 0 and 4 belong to piece 0.
    Bytes f = {1, 2, 14, 1};
    appendU32(f, 2);
    // 0x42 is type 1 with a run of 2, and 0x83 is type 2 with a run of 3.
    append(f, {0x42, 0x83}); // rows 0-1 type 1, rows 2-4 type 2
    const Bytes rowBytes[5] = {{1, 2, 3, 4}, {5, 6}, {7}, {8, 9, 10}, {11, 12}};
    for (const Bytes& r : rowBytes)
        appendRow(f, r);
    // The trailing bytes must not make the frame corrupt.
    append(f, {0xDE, 0xAD}); // bytes after the last row are not read

    Reader reader(16, 40);
    ASSERT_EQ(kFrameDecoded, reader.read(f));
    EXPECT_EQ(2, reader.levelHi);
    EXPECT_EQ(14, reader.levelLo);
    EXPECT_EQ((Bytes{1, 1, 2, 2, 2}), reader.typeMap);
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(rowBytes[r], reader.rowBytes(f, r)) << r;
        EXPECT_EQ(reader.typeMap[r], reader.rows.info(r % 4).BlockTypes(r / 4)[0]);
    }
    // The header, the map (4 + 2 bytes) and a length word before row 0; each
    // further row after the previous one's bytes and its own length word.
    EXPECT_EQ(14u, reader.rows.info(0).rowOffset(0));
    // Row 4 (piece 0, index 1) follows rows 0 to 3, each with its bytes and length word, plus its
    // own length word: 14 + 4 + 4 + 2 + 4 + 1 + 4 + 3 + 4 = 40.
    EXPECT_EQ(14u + 4 + 4 + 2 + 4 + 1 + 4 + 3 + 4, reader.rows.info(0).rowOffset(1));
}

TEST(FrameLayout, AnOddFirstByteMarksAnEmptyRow)
{
    // Any odd value marks an empty row, and that row's recorded size is 0.
    for (uint8_t empty : {0x01, 0x03, 0xFF}) {
        Bytes f = {1, 3, 3, 0};
        appendU32(f, 2);
        append(f, {0x41, 0x01}); // 16 x 16: row 0 coded, row 1 not
        appendRow(f, {9, 9});
        append(f, {empty});
        Reader reader(16, 16);
        EXPECT_EQ(kFrameDecoded, reader.read(f)) << int(empty);
        EXPECT_EQ(0u, reader.rows.info(1).rowSize(0));
    }
}

TEST(FrameLayout, LevelsOnlyMatterForTheTypesInUse)
{
    // Byte 2 is the level of type-2 and type-3 blocks. It is checked only when such a block
    // exists, so 200 passes here.
    Bytes f = {1, 3, 200, 0}; // level of type 2 broken, but no type-2 block
    appendU32(f, 1);
    append(f, {0x41});
    appendRow(f, {0});
    Reader reader(16, 8);
    EXPECT_EQ(kFrameDecoded, reader.read(f));
}

struct Damage {
    const char* what;
    Bytes frame;
    int width, height;
    int expected;
};

Bytes frameWith(std::initializer_list<uint8_t> head, std::initializer_list<uint8_t> rest)
{
    Bytes f = head;
    f.insert(f.end(), rest);
    return f;
}

TEST(DamagedFrameLayout, EveryMalformedFrameIsRefused)
{
    const Bytes good = rightBlockFrame({0xAA, 0xBB});
    std::vector<Damage> cases = {
        {"version 0", frameWith({0}, {3, 3, 0}), 32, 8, kFrameCorrupt},
        {"version 9", frameWith({9}, {3, 3, 0}), 32, 8, kFrameCorrupt},
        {"version 255", frameWith({255}, {}), 32, 8, kFrameCorrupt},
        {"version 2", frameWith({2}, {3, 3, 0}), 32, 8, kFrameBadVersion},
        {"version 5", frameWith({5}, {}), 32, 8, kFrameBadVersion},
        {"version 8", frameWith({8}, {0, 0, 0, 0, 0, 0, 0}), 32, 8, kFrameBadVersion},
        {"count word missing", frameWith({1, 3, 3, 0}, {2, 0, 0}), 32, 8, kFrameCorrupt},
        {"run bytes missing", frameWith({1, 3, 3, 0}, {2, 0, 0, 0, 0x01}), 32, 8, kFrameCorrupt},
        {"count above twice the blocks", frameWith({1, 3, 3, 0}, {5, 0, 0, 0, 0, 0, 0, 0x01, 0x41, 1}), 32, 8,
            kFrameCorrupt},
        {"runs one block short", frameWith({1, 3, 3, 0}, {1, 0, 0, 0, 0x41, 4, 0, 0, 0, 9, 9}), 32, 8,
            kFrameCorrupt},
        {"runs one block over", frameWith({1, 3, 3, 0}, {1, 0, 0, 0, 0x43, 4, 0, 0, 0, 9, 9}), 32, 8,
            kFrameCorrupt},
        {"no row", frameWith({1, 3, 3, 0}, {2, 0, 0, 0, 0x01, 0x41}), 32, 8, kFrameCorrupt},
        {"length word cut", frameWith({1, 3, 3, 0}, {2, 0, 0, 0, 0x01, 0x41, 4, 0, 0}), 32, 8, kFrameCorrupt},
        {"row longer than the frame", frameWith({1, 3, 3, 0}, {2, 0, 0, 0, 0x01, 0x41, 6, 0, 0, 0, 9, 9}), 32,
            8, kFrameCorrupt},
        {"negative row length", frameWith({1, 3, 3, 0}, {2, 0, 0, 0, 0x01, 0x41, 0, 0, 0, 0x80, 9}), 32, 8,
            kFrameCorrupt},
        {"coded block in an empty row", frameWith({1, 3, 3, 0}, {2, 0, 0, 0, 0x01, 0x41, 0x01}), 32, 8,
            kFrameCorrupt},
        {"level 0 in use", frameWith({1, 0, 3, 0}, {2, 0, 0, 0, 0x01, 0x41, 2, 0, 0, 0, 9}), 32, 8,
            kFrameCorrupt},
        {"level 1 in use", frameWith({1, 1, 3, 0}, {2, 0, 0, 0, 0x01, 0x41, 2, 0, 0, 0, 9}), 32, 8,
            kFrameCorrupt},
        {"level 15 in use", frameWith({1, 3, 15, 0}, {2, 0, 0, 0, 0x01, 0x81, 2, 0, 0, 0, 9}), 32, 8,
            kFrameCorrupt},
        {"level 255 in use by type 3", frameWith({1, 3, 255, 0}, {2, 0, 0, 0, 0x01, 0xC1, 2, 0, 0, 0, 9}), 32,
            8, kFrameCorrupt},
    };
    // A row that fits the frame but not its piece's 387 bytes per block.
    Bytes tooLong = frameWith({1, 3, 3, 0}, {1, 0, 0, 0, 0x41});
    // 16 x 8 is one block. 388 bytes fit in the frame but exceed the 387 its piece allows.
    appendRow(tooLong, Bytes(388, 7));
    cases.push_back({"row longer than its piece", tooLong, 16, 8, kFrameCorrupt});
    // Every cut of a good frame, down to two bytes.
    for (size_t size = 2; size < good.size(); ++size) {
        // Every cut from two bytes up is corrupt, never decoded and never a bad version.
        cases.push_back({"cut", Bytes(good.begin(), good.begin() + size), 32, 8, kFrameCorrupt});
    }
    for (const Damage& d : cases) {
        Reader reader(d.width, d.height);
        EXPECT_EQ(d.expected, reader.read(d.frame)) << d.what << " (" << d.frame.size() << " bytes)";
    }
    Reader reader(32, 8);
    EXPECT_EQ(kFrameDecoded, reader.read(good));
}

TEST(DamagedFrameLayout, MutatedFramesNeverReadOutside)
{
    // A good frame of 40 x 20 pixels (3 x 3 blocks), then random damage: bytes
    // changed, the frame cut or lengthened.
    Bytes good = {1, 3, 7, 1};
    // 40 x 20 pixels round up to 3 x 3 blocks. Runs 0x42, 0x81 and 0x46 give 2 + 1 + 6 = 9 blocks,
    // and rows of 5, 6 and 7 bytes follow.
    appendU32(good, 3);
    append(good, {0x42, 0x81, 0x46});
    for (int r = 0; r < 3; ++r)
        appendRow(good, Bytes(5 + r, static_cast<uint8_t>(r)));

    std::mt19937 random(4);
    Reader reader(40, 20);
    int decoded = 0;
    for (int i = 0; i < 20000; ++i) {
        Bytes f = good;
        for (int changes = 1 + random() % 3; changes > 0; --changes)
            f[random() % f.size()] = static_cast<uint8_t>(random());
        // The new size ranges from 2 bytes to 5 bytes past the frame, and any added bytes take a
        // random value.
        f.resize(2 + random() % (f.size() + 4), static_cast<uint8_t>(random()));
        // An exact-size copy, so that AddressSanitizer sees any read past the end.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[f.size()]);
        std::copy(f.begin(), f.end(), exact.get());
        const int result = unpackFrame(exact.get(), f.size(), reader.grid, reader.typeMap.data(), reader.rows,
            &reader.levelHi, &reader.levelLo);
        // Whatever the damage, the result must be one of the three reader results.
        ASSERT_GE(result, kFrameDecoded);
        ASSERT_LE(result, kFrameBadVersion);
        decoded += result == kFrameDecoded;
    }
    // The damage sometimes hits only row bytes, so some frames must still decode.
    EXPECT_GT(decoded, 0) << "some damage should leave a readable frame";
}

} // namespace
} // namespace jyv
