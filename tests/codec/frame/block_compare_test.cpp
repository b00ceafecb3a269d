/*
 * Checks each 16x8 block equality function, portable and x86 variants, for 4-, 3- and 2-byte
 * pixels. Two pictures with different strides hold equal bytes at the block. A function must
 * return 1 while the w by h pixels match and 0 after any one byte inside changes. It must also
 * return 1 for changes just outside the block and for sizes outside 1..16 by 1..8.
 */
#include <gtest/gtest.h>

#include <vector>

#include "block.h"
#include "cpu.h"

namespace jyv {
namespace {

struct Comparer {
    const char* name;
    BlockEqualFunction equal;
    int bytesPerPixel;
};

const Comparer kComparers[] = {
    {"32bpp", jyv_block_equal_16x8_32bpp_partial, 4},
    {"24bpp", jyv_block_equal_16x8_24bpp_partial, 3},
    {"16bpp", jyv_block_equal_16x8_16bpp_partial, 2},
#if JYV_X86_VARIANTS
    {"32bpp_SSE2", jyv_block_equal_16x8_32bpp_partial_SSE2, 4},
    {"24bpp_SSE2", jyv_block_equal_16x8_24bpp_partial_SSE2, 3},
    {"16bpp_SSE2", jyv_block_equal_16x8_16bpp_partial_SSE2, 2},
#endif
};

// The comparers this processor runs: the AVX2 one only where it has AVX2.
std::vector<Comparer> comparers()
{
    // The fixed list is copied, and the AVX2 comparer is added only when simdLevelAvailable
    // reports AVX2 at run time.
    std::vector<Comparer> all(std::begin(kComparers), std::end(kComparers));
#if JYV_X86_VARIANTS
    if (simdLevelAvailable(SimdLevel::AVX2))
        all.push_back({"32bpp_AVX2", jyv_block_equal_16x8_32bpp_partial_AVX2, 4});
#endif
    return all;
}

class BlockCompare : public ::testing::TestWithParam<Comparer> { };

// Two pictures with different strides, equal in every byte to start with;
// a block sits at pixel column 3 (so its rows are not 16-byte aligned).
struct PicturePair {
    static constexpr int kRows = 10;
    int bpp;
    int strideA;
    int strideB;
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;

    // Past the 20 filled pixels, strideA adds 5 spare bytes and strideB 4 spare pixels, so rows
    // start at different offsets; the spare bytes are 0 in both.
    explicit PicturePair(int bytesPerPixel)
        : bpp(bytesPerPixel)
        , strideA(20 * bpp + 5)
        , strideB(24 * bpp)
        , a(kRows * strideA)
        , b(kRows * strideB)
    {
        for (int y = 0; y < kRows; ++y) {
            // Byte x of row y holds x * 7 + y in both pictures, e.g. 15 at byte 2 of row 1.
            for (int x = 0; x < 20 * bpp; ++x)
                a[y * strideA + x] = b[y * strideB + x] = static_cast<uint8_t>(x * 7 + y);
        }
    }
    const uint8_t* blockA() const { return a.data() + 3 * bpp; }
    const uint8_t* blockB() const { return b.data() + 3 * bpp; }
    // x counts pixels from the block's column 3, so x up to 16 reaches column 19, the last filled
    // pixel.
    uint8_t& byteB(int x, int y, int byte) { return b[y * strideB + (3 + x) * bpp + byte]; }
};

TEST_P(BlockCompare, FindsEveryChangedByteInsideTheBlockAndNoneOutside)
{
    const Comparer& c = GetParam();
    for (int w = 1; w <= 16; ++w) {
        for (int h = 1; h <= 8; ++h) {
            PicturePair p(c.bytesPerPixel);
            ASSERT_EQ(1, c.equal(p.blockA(), p.strideA, p.blockB(), p.strideB, w, h)) << w << "x" << h;
            // One byte changed in each pixel row and byte lane inside the block.
            for (int y = 0; y < h; ++y) {
                for (int byte = 0; byte < c.bytesPerPixel; ++byte) {
                    // x = (y * 5 + byte) % w spreads the changes over columns; for w 16, row 3 and
                    // byte 1 it is pixel 0.
                    const int x = (y * 5 + byte) % w;
                    p.byteB(x, y, byte) ^= 0x40;
                    EXPECT_EQ(0, c.equal(p.blockA(), p.strideA, p.blockB(), p.strideB, w, h))
                        << w << "x" << h << " pixel " << x << "," << y << " byte " << byte;
                    // Flipping the byte back leaves one difference per check.
                    p.byteB(x, y, byte) ^= 0x40;
                }
            }
            // Changes just right of and just below the block do not count.
            p.byteB(w, 0, 0) ^= 1;
            // Column w and row h lie just outside the block; h is at most 8, within the 10 rows.
            p.byteB(0, h, c.bytesPerPixel - 1) ^= 1;
            EXPECT_EQ(1, c.equal(p.blockA(), p.strideA, p.blockB(), p.strideB, w, h)) << w << "x" << h;
        }
    }
}

TEST_P(BlockCompare, SizesOutsideTheBlockCompareEqual)
{
    const Comparer& c = GetParam();
    PicturePair p(c.bytesPerPixel);
    // Picture b differs at the block's first byte, so these sizes can return 1 only if the block's
    // bytes are not compared.
    p.byteB(0, 0, 0) ^= 1;
    const struct {
        int w, h;
    } cases[] = {{0, 8}, {17, 8}, {-1, 8}, {16, 0}, {16, -3}};
    for (const auto& s : cases) {
        EXPECT_EQ(1, c.equal(p.blockA(), p.strideA, p.blockB(), p.strideB, s.w, s.h)) << s.w << "x" << s.h;
    }
}

// Each instantiation is named after the comparer's name field.
INSTANTIATE_TEST_SUITE_P(AllComparers, BlockCompare, ::testing::ValuesIn(comparers()),
    [](const ::testing::TestParamInfo<Comparer>& info) { return info.param.name; });

} // namespace
} // namespace jyv
