// The compressor session's decisions per block: which blocks it codes, at
// which of the two levels, and what it remembers for the next frame.
#include "test_pictures.h"

#include "PelkCompressorSession.h"

#include <gtest/gtest.h>

namespace jyv {
namespace {

// One row of three blocks (48 x 8 pixels) coded by the session of piece 0.
struct Row {
    InterlacedRowInfo info;
    ThreadTimingBreakdown timing;
    PelkCompressorSession session;

    explicit Row(bool lookAhead, int width = 48, int height = 8, int stride = 48 * 4)
        : session(width, height, stride, PIXEL_FORMAT_RGBA, &info, &timing, lookAhead)
    {
        const BlockGrid grid(width, height);
        EXPECT_TRUE(info.allocate(0, grid.blocksW, grid.blocksH));
        EXPECT_TRUE(session.setQuantizationLevels(3, 7));
    }
    // Codes a frame and returns the row's block types and pending flags.
    std::pair<Bytes, Bytes> code(const Rgba* src, const Rgba* other, const DirtyRects& rects = DirtyRects())
    {
        session.encodeFrame(
            src ? src->pixels.data() : nullptr, other ? other->pixels.data() : nullptr, rects);
        const int n = info.blocksW();
        return {
            Bytes(info.BlockTypes(0), info.BlockTypes(0) + n), Bytes(info.Pending(0), info.Pending(0) + n)};
    }
};

typedef std::pair<Bytes, Bytes> TypesAndPending;

struct Frames {
    Rgba f1{48, 8}, f2{48, 8}, f3{48, 8};
    Frames()
    {
        f2.fill(0, 0, 32, 8, 0xFFFFFFFFu); // blocks 0 and 1 change from f1 to f2
        f3 = f2;
        f3.fill(0, 0, 16, 8, 0xFF0000FFu); // block 0 changes again
    }
};

TEST(CompressorSession, LookAheadCodesChangesAtTheSecondLevelWhenTheyGoOn)
{
    Frames f;
    Row row(true);
    // Everything is pending after the start; blocks 0 and 1 will change.
    EXPECT_EQ(TypesAndPending({2, 2, 1}, {1, 1, 0}), row.code(&f.f2, &f.f1));
    // Block 0 changes again, block 1 stays.
    EXPECT_EQ(TypesAndPending({2, 1, 0}, {1, 0, 0}), row.code(&f.f3, &f.f2));
    // The last frame: pending blocks are coded at the first level.
    EXPECT_EQ(TypesAndPending({1, 0, 0}, {0, 0, 0}), row.code(nullptr, &f.f3));
    EXPECT_EQ(3, row.session.frameCount());
    EXPECT_GT(row.info.rowSize(0), 0u);
}

TEST(CompressorSession, NormalModeCodesWhatChangedSinceTheFrameBefore)
{
    Frames f;
    Row row(false);
    EXPECT_EQ(TypesAndPending({1, 1, 1}, {0, 0, 0}), row.code(&f.f1, nullptr));
    EXPECT_EQ(TypesAndPending({1, 1, 0}, {0, 0, 0}), row.code(&f.f2, &f.f1));
    EXPECT_EQ(TypesAndPending({0, 0, 0}, {0, 0, 0}), row.code(&f.f2, &f.f2));
    EXPECT_EQ(0u, row.info.rowSize(0));
}

TEST(CompressorSession, AnEmptyRectangleListMarksNothing)
{
    Frames f;
    DirtyRects none;
    none.useRects = true;
    Row normal(false);
    EXPECT_EQ(TypesAndPending({0, 0, 0}, {0, 0, 0}), normal.code(&f.f2, &f.f1, none));
    EXPECT_EQ(TypesAndPending({1, 1, 1}, {0, 0, 0}), normal.code(&f.f2, nullptr, none));
    Row lookAhead(true);
    EXPECT_EQ(TypesAndPending({1, 1, 1}, {0, 0, 0}), lookAhead.code(&f.f2, &f.f1, none));
}

TEST(CompressorSession, EdgeBlocksCompareOnlyThePicture)
{
    // 17 x 9 pixels in rows of 20 pixels: the padding changes, the picture not.
    Rgba a(20, 9), b(20, 9);
    b.fill(17, 0, 3, 9, 0xFFFFFFFFu);
    Row row(false, 17, 9, 20 * 4);
    row.session.encodeFrame(a.pixels.data(), nullptr);
    row.session.encodeFrame(b.pixels.data(), a.pixels.data());
    EXPECT_EQ((Bytes{0, 0}), Bytes(row.info.BlockTypes(0), row.info.BlockTypes(0) + 2));
    EXPECT_EQ(0u, row.info.rowSize(0));
    b.fill(16, 7, 1, 1, 0xFFFFFFFFu); // a pixel of the one-pixel-wide last column
    Row next(false, 17, 9, 20 * 4);
    next.session.encodeFrame(a.pixels.data(), nullptr);
    next.session.encodeFrame(b.pixels.data(), a.pixels.data());
    EXPECT_EQ((Bytes{0, 1}), Bytes(next.info.BlockTypes(0), next.info.BlockTypes(0) + 2));
}

TEST(CompressorSession, LevelsChangeOnlyWhenAsked)
{
    Row row(false);
    EXPECT_EQ(3, row.session.quantizationHi());
    EXPECT_EQ(7, row.session.quantizationLo());
    EXPECT_TRUE(row.session.setQuantizationLevels(3, 9));
    EXPECT_EQ(3, row.session.quantizationHi());
    EXPECT_EQ(9, row.session.quantizationLo());
}

} // namespace
} // namespace jyv
