// The 16x8 block grid of a picture: blocks in raster order, the last column
// and row narrower or lower when the picture's sides are not multiples of 16
// and 8.
#pragma once

namespace jyv {

constexpr int kBlockWidth = 16;
constexpr int kBlockHeight = 8;

struct BlockGrid {
    int width = 0;
    int height = 0;
    int blocksW = 0;
    int blocksH = 0;

    BlockGrid() = default;
    BlockGrid(int pictureWidth, int pictureHeight)
        : width(pictureWidth)
        , height(pictureHeight)
        , blocksW((pictureWidth + kBlockWidth - 1) / kBlockWidth)
        , blocksH((pictureHeight + kBlockHeight - 1) / kBlockHeight)
    {
    }

    int blocks() const { return blocksW * blocksH; }
    // Pixels of block column bx and block row by.
    int blockWidth(int bx) const { return bx == blocksW - 1 ? width - kBlockWidth * bx : kBlockWidth; }
    int blockHeight(int by) const { return by == blocksH - 1 ? height - kBlockHeight * by : kBlockHeight; }
};

} // namespace jyv
