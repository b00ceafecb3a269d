/*
 * Portable comparers for 4, 3 and 2 bytes per pixel. Each width from 1 to 16 gets its own
 * rowsEqual with a fixed row length in bytes, and a table holds them by width. blockEqual_C
 * answers out-of-range sizes as equal, then calls the table entry; the exported functions only
 * choose the pixel size.
 */
#include "block.h"

#include <cstring>

namespace jyv {

namespace {

// Compares h rows of kRowBytes bytes. The size is a constant, so the compiler
// turns each memcmp into a few word loads.
template <int kRowBytes>
int rowsEqual(const uint8_t* a, int strideA, const uint8_t* b, int strideB, int h)
{
    for (int y = 0; y < h; ++y, a += strideA, b += strideB) {
        if (std::memcmp(a, b, kRowBytes) != 0)
            return 0;
    }
    return 1;
}

typedef int (*RowsEqualFunction)(const uint8_t*, int, const uint8_t*, int, int);

template <int kBytesPerPixel, int... kWidths>
struct WidthTable {
    // Entry 0 is null so that the width indexes the table directly; the checks before the lookup
    // keep width 0 from reaching it.
    static constexpr RowsEqualFunction entries[] = {nullptr, &rowsEqual<kWidths * kBytesPerPixel>...};
};

template <int kBytesPerPixel>
using Widths1To16 = WidthTable<kBytesPerPixel, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16>;

template <int kBytesPerPixel>
int blockEqual_C(const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h)
{
    // The unsigned cast also sends negative widths to the equal case: w = -1 becomes 4294967295,
    // which is above 16.
    if (w == 0 || static_cast<unsigned>(w) > 16 || h <= 0)
        return 1;
    return Widths1To16<kBytesPerPixel>::entries[w](a, strideA, b, strideB, h);
}

} // namespace

int jyv_block_equal_16x8_32bpp_partial(
    const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h)
{
    return blockEqual_C<4>(a, strideA, b, strideB, w, h);
}

int jyv_block_equal_16x8_24bpp_partial(
    const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h)
{
    return blockEqual_C<3>(a, strideA, b, strideB, w, h);
}

int jyv_block_equal_16x8_16bpp_partial(
    const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h)
{
    return blockEqual_C<2>(a, strideA, b, strideB, w, h);
}

} // namespace jyv
