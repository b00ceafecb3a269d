#include "codec_core/DirtyRects.h"

#include <cstring>

namespace jyv {

namespace {

// x / 16 toward zero, limited to n - 1 when positive and 0 otherwise. The
// truncation matters: a rectangle ending a few pixels left of the picture
// still marks block 0.
int blockColumn(int64_t x, int n)
{
    const int64_t column = x / 16;
    if (column <= 0)
        return 0;
    return column < n - 1 ? static_cast<int>(column) : n - 1;
}

} // namespace

void DirtyRects::initBlockType16x8(int row, uint8_t* types, int n) const
{
    if (n <= 0)
        return;
    if (!useRects) {
        std::memset(types, 1, static_cast<size_t>(n));
        return;
    }
    std::memset(types, 0, static_cast<size_t>(n));
    const int64_t top = int64_t{8} * row;
    for (const DirtyRect& r : rects) {
        if (r.w < 1 || r.h < 1)
            continue;
        if (r.y >= top + 8 || int64_t{r.y} + r.h <= top)
            continue;
        const int x0 = blockColumn(r.x, n);
        const int x1 = blockColumn(int64_t{r.x} + r.w - 1, n);
        for (int x = x0; x <= x1; ++x)
            types[x] = 1;
    }
}

} // namespace jyv
