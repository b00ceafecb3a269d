// Dirty rectangles: an optional list of picture areas that limits the blocks a
// compressor even compares against the previous frame.
#pragma once

#include <cstdint>
#include <vector>

namespace jyv {

struct DirtyRect {
    int x;
    int y;
    int w;
    int h;
};

class DirtyRects {
public:
    // With useRects false every block is a candidate for change and the list is
    // ignored; with useRects true only blocks touching a rectangle are.
    bool useRects = false;
    std::vector<DirtyRect> rects;

    // Sets the n entries of types to the candidate flags (1 or 0) of block row
    // `row` (pixel rows 8*row .. 8*row + 7, blocks 16 pixels wide). Rectangles
    // narrower or lower than one pixel touch nothing.
    void initBlockType16x8(int row, uint8_t* types, int n) const;
};

} // namespace jyv
