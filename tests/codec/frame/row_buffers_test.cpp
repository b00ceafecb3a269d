/*
 * Checks how block rows are dealt out to four pieces and how each piece's row buffer records coded
 * rows. InterlacedRowSet::build gives piece i the rows i, i+4, i+8 and so on, with 387 bytes of
 * room per block in each row. InterlacedRowInfo then holds each row's offset and size, copies rows
 * out, and keeps one pending flag per block, which starts at 1 and can be set back to 1 after it
 * is cleared.
 */
#include <gtest/gtest.h>

#include <vector>

#include "InterlacedRowBuffers.h"

namespace jyv {
namespace {

TEST(InterlacedRowSet, DealsBlockRowsToFourPieces)
{
    const struct {
        int blocksH;
        int rows[4];
    } cases[] = {{8, {2, 2, 2, 2}}, {5, {2, 1, 1, 1}}, {1, {1, 0, 0, 0}}, {135, {34, 34, 34, 33}}};
    for (const auto& c : cases) {
        InterlacedRowSet set;
        ASSERT_TRUE(set.build(3, c.blocksH));
        EXPECT_EQ(4, set.count());
        EXPECT_EQ(c.blocksH, set.totalRows());
        EXPECT_EQ(3 * 387, set.rowCapacity());
        for (int i = 0; i < 4; ++i) {
            InterlacedRowInfo& info = set.info(i);
            EXPECT_EQ(c.rows[i], info.numRows()) << c.blocksH << " piece " << i;
            EXPECT_EQ(i, info.firstRow());
            EXPECT_EQ(4, info.rowStep());
            EXPECT_EQ(size_t{3} * 387 * c.rows[i], info.dataCapacity());
            for (int k = 0; k < info.numRows(); ++k) {
                // Every block of every row starts out pending.
                const uint8_t* pending = info.Pending(k);
                EXPECT_EQ(std::vector<uint8_t>(3, 1), std::vector<uint8_t>(pending, pending + 3));
            }
        }
    }
}

TEST(InterlacedRowInfo, RecordsCodedRowsAndCopiesThemOut)
{
    InterlacedRowInfo info;
    // Piece 1 of a picture one block wide and six rows high, stepping by 4.
    ASSERT_TRUE(info.allocate(1, 1, 6)); // rows 1 and 5: 2 x 387 bytes
    ASSERT_EQ(2, info.numRows());
    ASSERT_EQ(774u, info.dataCapacity());
    for (size_t i = 0; i < info.dataCapacity(); ++i)
        info.data()[i] = static_cast<uint8_t>(i * 13);

    // Offsets are relative to the start of the buffer; the two rows fill it exactly.
    info.SetEncodedRowData(0, 0, 500);
    info.SetEncodedRowData(1, 500, 274); // ends exactly at the capacity
    EXPECT_EQ(500u, info.rowOffset(1));
    EXPECT_EQ(274u, info.rowSize(1));
    std::vector<uint8_t> out(774, 0);
    EXPECT_EQ(500, info.CopyRowTo(out.data(), 0));
    EXPECT_EQ(274, info.CopyRowTo(out.data() + 500, 1));
    EXPECT_EQ(std::vector<uint8_t>(info.data(), info.data() + 774), out);

    // A frame being decoded: rows are recorded where they lie in it.
    info.SetEncodedRowData(1, 123456, 9);
    // Offsets are not checked against the capacity, because rows of a frame being decoded are
    // recorded at their place in that frame.
    EXPECT_EQ(123456u, info.rowOffset(1));
    EXPECT_EQ(9u, info.rowSize(1));
}

TEST(InterlacedRowInfo, PendingFlagsCanBeSetAgain)
{
    InterlacedRowInfo info;
    // One row of four blocks; setAllPending restores a flag that was cleared.
    ASSERT_TRUE(info.allocate(0, 4, 1));
    info.Pending(0)[2] = 0;
    info.setAllPending();
    EXPECT_EQ(1, info.Pending(0)[2]);
}

} // namespace
} // namespace jyv
