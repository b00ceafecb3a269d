#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "codec_core/DirtyRects.h"

namespace jyv {
namespace {

// The candidate flags of one block row as a string of '0' and '1'.
std::string flags(const DirtyRects& rects, int row, int n)
{
    std::string s(static_cast<size_t>(n), '?');
    rects.initBlockType16x8(row, reinterpret_cast<uint8_t*>(&s[0]), n);
    for (char& c : s)
        c = static_cast<char>('0' + c);
    return s;
}

DirtyRects withRects(std::initializer_list<DirtyRect> list)
{
    DirtyRects r;
    r.useRects = true;
    r.rects = list;
    return r;
}

TEST(DirtyRects, WithoutRectanglesEveryBlockIsACandidate)
{
    DirtyRects none;
    none.rects = {{0, 0, 1, 1}}; // ignored while useRects is false
    EXPECT_EQ("11111", flags(none, 3, 5));
    EXPECT_EQ("00000", flags(withRects({}), 0, 5));
}

TEST(DirtyRects, MarksTheBlocksARectangleTouches)
{
    const struct {
        DirtyRect rect;
        int row;
        const char* expected;
    } cases[] = {
        {{20, 3, 30, 2}, 0, "0111000000"},
        {{20, 3, 30, 2}, 1, "0000000000"},
        {{0, 8, 16, 8}, 1, "1000000000"},
        {{0, 8, 16, 8}, 0, "0000000000"}, // starts where row 0 ends
        {{0, 0, 16, 8}, 1, "0000000000"}, // ends where row 1 starts
        {{1000, 0, 10, 1}, 0, "0000000001"}, // far right: the last block
        {{-20, 0, 10, 1}, 0, "1000000000"}, // left of the picture: truncation marks block 0
        {{15, 7, 2, 2}, 0, "1100000000"},
        {{15, 7, 2, 2}, 1, "1100000000"},
        {{5, 0, 0, 8}, 0, "0000000000"}, // empty rectangles touch nothing
        {{5, 0, 8, -1}, 0, "0000000000"},
        {{INT_MAX - 4, INT_MAX - 4, INT_MAX, INT_MAX}, 0, "0000000000"},
        {{INT_MIN, -8, INT_MAX, INT_MAX}, 0, "1000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, flags(withRects({c.rect}), c.row, 10))
            << c.rect.x << "," << c.rect.y << " " << c.rect.w << "x" << c.rect.h << " row " << c.row;
    }
    EXPECT_EQ("1100000011", flags(withRects({{0, 0, 20, 1}, {130, 0, 100, 1}}), 0, 10));
}

TEST(DirtyRects, WritesNothingForAnEmptyRow)
{
    uint8_t guard = 7;
    withRects({{0, 0, 16, 8}}).initBlockType16x8(0, &guard, 0);
    EXPECT_EQ(7, guard);
}

} // namespace
} // namespace jyv
