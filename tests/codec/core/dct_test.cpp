/*
 * Checks the 4x4 transform's per-level multiplier records against a fixed table, how levels
 * outside the coded range are handled, and the portable forward and inverse transforms on blocks
 * whose results can be worked by hand. When the x86 variants are built, the SSE2, SSSE3 and AVX2
 * routines are compared with the portable ones on random bands. Forward coefficients must match
 * exactly. Zigzag inverses must give the same bytes on records an encoder could write, and on
 * arbitrary records each must keep every sample within 16..239. Band, laneCoefficient and
 * recordsOf translate between the byte layout, the vector lane layout and the coded records.
 */
#include "DCT.h"

#include <gtest/gtest.h>

#include <cstring>

namespace jyv {
namespace {

TEST(DCTSettings, MultipliersOfEveryCodedLevel)
{
    // One expected row per level: q holds the even, mixed and odd forward multipliers and dq the
    // inverse ones, in that order.
    struct Row {
        int level;
        int32_t q[3], dq[3];
    };
    const Row rows[] = {
        {2, {8192, 2152, 564}, {2620, 3444, 4520}},
        {3, {5460, 1432, 376}, {3932, 5164, 6780}},
        {4, {4096, 1076, 280}, {5244, 6884, 9040}},
        {5, {3276, 860, 224}, {6552, 8604, 11300}},
        {6, {2728, 716, 188}, {7864, 10328, 13560}},
        {7, {2340, 612, 160}, {9176, 12048, 15820}},
        {8, {2048, 536, 140}, {10484, 13768, 18080}},
        {9, {1820, 476, 124}, {11796, 15488, 20340}},
        {10, {1636, 428, 112}, {13108, 17212, 22600}},
        {11, {1488, 392, 100}, {14416, 18932, 24860}},
        {12, {1364, 356, 92}, {15728, 20652, 27120}},
        {13, {1260, 328, 84}, {17040, 22372, 29380}},
        {14, {1168, 308, 80}, {18352, 24096, 31640}},
    };
    for (const Row& row : rows) {
        const JyvDCT4x4Settings s = makeJyvDCT4x4Settings(row.level);
        EXPECT_EQ(s.quantization, row.level);
        // Wrapping the three fields in arrays compares them at once and prints all three on
        // failure.
        EXPECT_EQ((std::array<int32_t, 3>{s.qEven, s.qMixed, s.qOdd}),
            (std::array<int32_t, 3>{row.q[0], row.q[1], row.q[2]}))
            << row.level;
        EXPECT_EQ((std::array<int32_t, 3>{s.dqEven, s.dqMixed, s.dqOdd}),
            (std::array<int32_t, 3>{row.dq[0], row.dq[1], row.dq[2]}))
            << row.level;
        // The vector lanes hold the same multipliers.
        EXPECT_EQ(s.fwdMulAB[0], row.q[0]);
        // Only sampled lanes are checked; each must equal the matching scalar multiplier.
        EXPECT_EQ(s.fwdMulAB[1], row.q[1]);
        EXPECT_EQ(s.fwdMulBC[7], row.q[2]);
        EXPECT_EQ(s.invMulDE[0], row.dq[0]);
        EXPECT_EQ(s.invMulEF[1], row.dq[2]);
        // The base vectors hold a quarter of the multiplier: at level 2 the mixed one is 2152, so
        // lane 2 of fwdBaseAB must hold 538.
        EXPECT_EQ(s.fwdBaseAB[2] * 4, row.q[1]);
        EXPECT_EQ(s.fwdBaseBC[3] * 4, row.q[2]);
    }
    // Level 15 lies past the table yet still gets its own inverse multiplier.
    EXPECT_EQ(makeJyvDCT4x4Settings(15).dqOdd, 33896);
}

TEST(DCTSettings, LevelsOutsideTheCodedRangeAreDefined)
{
    // The player makes settings of level 0; a damaged frame can ask for any
    // level byte. Each gets a finite record that keeps its level.
    const JyvDCT4x4Settings one = makeJyvDCT4x4Settings(1);
    // Levels at or below 1 all get level 1's multipliers, while quantization keeps the level that
    // was asked for.
    for (int level : {0, -3, 1}) {
        const JyvDCT4x4Settings s = makeJyvDCT4x4Settings(level);
        EXPECT_EQ(s.quantization, level);
        EXPECT_EQ(s.qEven, one.qEven);
        EXPECT_EQ(s.dqOdd, one.dqOdd);
    }
    // Level 1000 gets the same forward multiplier as level 255.
    EXPECT_EQ(makeJyvDCT4x4Settings(1000).qEven, makeJyvDCT4x4Settings(255).qEven);

    // The heap form is owned by JyvDCT4x4SettingsPtr and must start on a 16-byte boundary.
    JyvDCT4x4SettingsPtr heap(createJyvDCT4x4Settings(0));
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(heap.get()) % 16, 0u);
    EXPECT_EQ(heap->quantization, 0);
}

// A 4x4 sub-block whose rows lie 16 bytes apart, the row stride the band tests also pass to the
// portable routines; fill sets only the first 4 bytes of each row.
struct SubBlock {
    alignas(16) uint8_t px[4][16] = {};
    void fill(int v)
    {
        for (auto& row : px)
            std::memset(row, v, 4);
    }
};

TEST(DCT, ConstantSubBlockGivesOnlyADC)
{
    SubBlock block;
    block.fill(255);
    // Expected DC of an all-255 sub-block at levels 2 to 6: it falls as the level rises, for
    // example 128 at level 4.
    const int dcByLevel[] = {255, 170, 128, 102, 85};
    for (int level = 2; level <= 6; ++level) {
        int32_t coef[4][4];
        dct_8s_32s_C(block.px[0], coef, makeJyvDCT4x4Settings(level));
        EXPECT_EQ(coef[0][0], dcByLevel[level - 2]);
        // i runs over the 15 other positions in row-major order, coef[i / 4][i % 4].
        for (int i = 1; i < 16; ++i)
            EXPECT_EQ(coef[i / 4][i % 4], 0);
    }
    // At level 2 the DC is the value itself, and the inverse gives it back.
    const JyvDCT4x4Settings s2 = makeJyvDCT4x4Settings(2);
    // Every value 0..255 must come back unchanged at two corners after the level-2 round trip, so
    // a flat block is neither shifted nor limited.
    for (int v = 0; v < 256; ++v) {
        block.fill(v);
        int32_t coef[4][4];
        dct_8s_32s_C(block.px[0], coef, s2);
        ASSERT_EQ(coef[0][0], v);
        SubBlock back;
        idct_4x_16s_16s_C(back.px[0], coef, s2);
        ASSERT_EQ(back.px[3][3], v);
        ASSERT_EQ(back.px[0][0], v);
    }
}

TEST(DCT, ExtremeColumnsGivePlus128AtLevel2)
{
    SubBlock block;
    for (auto& row : block.px) {
        row[0] = row[3] = 255;
        row[1] = row[2] = 0;
    }
    int32_t coef[4][4];
    dct_8s_32s_C(block.px[0], coef, makeJyvDCT4x4Settings(2));
    // The columns' mean is 127.5 and the expected DC is 128; the only other non-zero value is
    // coef[2][0], which is i = 8, also 128.
    EXPECT_EQ(coef[0][0], 128);
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(coef[i / 4][i % 4], i == 8 ? 128 : 0) << i;
}

TEST(DCT, ZigzagInverseClampsTo16Through239)
{
    const JyvDCT4x4Settings s = makeJyvDCT4x4Settings(2);
    ZigRecords zig{};
    // Record byte 0 of each sub-block holds DC minus 128 as a signed byte; sub-blocks 0 to 3 ask
    // for 255, 0, 100 and 100.
    zig.rec[0][0] = static_cast<int8_t>(255 - 128); // DC 255
    zig.rec[1][0] = static_cast<int8_t>(0 - 128); // DC 0
    zig.rec[2][0] = static_cast<int8_t>(100 - 128);
    zig.rec[3][0] = static_cast<int8_t>(100 - 128);
    // Byte 1 is the first zigzag coefficient; only sub-block 3 gets one.
    zig.rec[3][1] = 5; // coefficient (1, 0)
    alignas(16) uint8_t out[4][16];
    idct_4x_16s_8s_zig_C(out[0], zig, s);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Sub-block k fills columns 4k..4k+3 of each 16-byte output row: 255 is clamped to
            // 239, 0 to 16, and a flat 100 is unchanged.
            EXPECT_EQ(out[r][c], 239);
            EXPECT_EQ(out[r][4 + c], 16);
            EXPECT_EQ(out[r][8 + c], 100);
        }
        // A positive (1, 0) tilts the samples from left to right.
        EXPECT_GT(out[r][12], out[r][15]);
    }

    // Without the clamp the inverse limits each sample to 0..255.
    int32_t bright[4][4] = {{255, 0, 0, 0}, {127, 0, 0, 0}, {}, {}};
    // With coef[1][0] = 127 the bright block's left column goes above 255 and the dark block's
    // right column below 0, so these reach the 0..255 limits of the inverse that has no 16..239
    // clamp.
    int32_t dark[4][4] = {{0, 0, 0, 0}, {127, 0, 0, 0}, {}, {}};
    SubBlock back;
    idct_4x_16s_16s_C(back.px[0], bright, s);
    EXPECT_EQ(back.px[0][0], 255);
    idct_4x_16s_16s_C(back.px[0], dark, s);
    EXPECT_EQ(back.px[0][3], 0);
}

} // namespace
} // namespace jyv

#if JYV_X86_VARIANTS
#include "DCT_AVX2.h"
#include "DCT_SSSE3.h"
#include "cpu.h"

#include <random>

namespace jyv {
namespace {

// A 16x4 band of samples, as bytes and in the vector routines' layout.
struct Band {
    // Four 4x4 sub-blocks side by side, sub-block k in columns 4k..4k+3.
    alignas(16) uint8_t px[4][16];
    // lanes[r] holds row r of sub-blocks 0 and 1 widened to 16 bits, and lanes[4 + r] the same row
    // of sub-blocks 2 and 3.
    V16 lanes[8];
    // Must be called again after px changes; unpacking against zero zero-extends each byte.
    void widen()
    {
        for (int r = 0; r < 4; ++r) {
            const __m128i row = _mm_load_si128(reinterpret_cast<const __m128i*>(px[r]));
            lanes[r].v = _mm_unpacklo_epi8(row, _mm_setzero_si128());
            lanes[4 + r].v = _mm_unpackhi_epi8(row, _mm_setzero_si128());
        }
    }
};

// coef[h][v] of sub-block k from the vector layout.
int16_t laneCoefficient(const __m128i out[8], int k, int h, int v)
{
    alignas(16) int16_t values[8];
    // Vector 4*(k/2)+h holds row h of a pair of sub-blocks, the even one in elements 0..3 and the
    // odd one in 4..7: k = 3, h = 1, v = 2 is element 6 of out[5].
    _mm_store_si128(reinterpret_cast<__m128i*>(values), out[4 * (k / 2) + h]);
    return values[4 * (k % 2) + v];
}

// Every third band is all 0s and 255s, the next fully random and the next within 16..239, so
// extremes and typical samples alternate.
Band randomBand(std::mt19937& rng, int i)
{
    Band band;
    for (auto& row : band.px)
        for (uint8_t& v : row)
            v = static_cast<uint8_t>(i % 3 == 0 ? (rng() % 2 ? 255 : 0)
                    : i % 3 == 1                ? rng()
                                                : 16 + rng() % 224);
    band.widen();
    return band;
}

TEST(DCTVariants, ForwardTransformsMatchThePortableOne)
{
    std::mt19937 rng(31);
    for (int i = 0; i < 20000; ++i) {
        // i % 13 steps through thirteen consecutive levels from kMinQuantization.
        const JyvDCT4x4Settings s = makeJyvDCT4x4Settings(kMinQuantization + i % 13);
        const Band band = randomBand(rng, i);
        __m128i sse2[8], ssse3[8];
        dct_4x_16s_16s_SSE2(band.lanes, sse2, s);
        dct_4x_16s_16s_SSSE3(band.lanes, ssse3, s);
        for (int k = 0; k < 4; ++k) {
            int32_t coef[4][4];
            // The portable transform reads sub-block k at column offset 4k, with the band's
            // 16-byte row stride.
            dct_8s_32s_C(&band.px[0][4 * k], coef, s);
            for (int h = 0; h < 4; ++h)
                for (int v = 0; v < 4; ++v) {
                    ASSERT_EQ(laneCoefficient(sse2, k, h, v), coef[h][v]) << i;
                    ASSERT_EQ(laneCoefficient(ssse3, k, h, v), coef[h][v]) << i;
                }
        }
    }
}

// The whole-plane transforms of the AVX2 level take two bands at once: the
// upper one in the low 128-bit half of each vector, the lower one in the high.
TEST(DCTVariants, ForwardPlaneTransformMatchesThePortableOne)
{
    if (!simdLevelAvailable(SimdLevel::AVX2))
        GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(29);
    for (int i = 0; i < 10000; ++i) {
        const JyvDCT4x4Settings s = makeJyvDCT4x4Settings(kMinQuantization + i % 13);
        const Band bands[2] = {randomBand(rng, i), randomBand(rng, i + 1)};
        // Rows 0..3 hold the upper band and rows 4..7 the lower one.
        alignas(16) uint8_t plane[8][16];
        std::memcpy(plane[0], bands[0].px, 64);
        std::memcpy(plane[4], bands[1].px, 64);
        __m256i out[8];
        dct_plane_16s_AVX2(plane[0], out, s);
        int16_t lanes[8][16];
        // Each 256-bit result becomes 16 int16 elements; elements 8..15 belong to the lower band.
        std::memcpy(lanes, out, sizeof lanes);
        for (int band = 0; band < 2; ++band)
            for (int k = 0; k < 4; ++k) {
                int32_t coef[4][4];
                dct_8s_32s_C(&bands[band].px[0][4 * k], coef, s);
                for (int h = 0; h < 4; ++h)
                    for (int v = 0; v < 4; ++v)
                        ASSERT_EQ(lanes[4 * (k / 2) + h][8 * band + 4 * (k % 2) + v], coef[h][v]) << i;
            }
    }
}

// The records the plane coder would carry for the sub-blocks of a band.
ZigRecords recordsOf(const Band& band, const JyvDCT4x4Settings& s)
{
    // Byte 0 is DC - 128, and byte 1 + p is the coefficient at zigzag position p; kZigzag[p] keeps
    // the row above its low two bits and the column in them, and each value is cut to 8 bits.
    ZigRecords zig{};
    for (int k = 0; k < 4; ++k) {
        int32_t coef[4][4];
        dct_8s_32s_C(&band.px[0][4 * k], coef, s);
        zig.rec[k][0] = static_cast<int8_t>(coef[0][0] - 128);
        for (int p = 0; p < 15; ++p)
            zig.rec[k][1 + p] = static_cast<int8_t>(coef[kZigzag[p] >> 2][kZigzag[p] & 3]);
    }
    return zig;
}

TEST(DCTVariants, ZigzagInversesMatchThePortableOneOnCodedCoefficients)
{
    const bool avx2 = simdLevelAvailable(SimdLevel::AVX2);
    std::mt19937 rng(37);
    for (int i = 0; i < 20000; ++i) {
        const JyvDCT4x4Settings s = makeJyvDCT4x4Settings(kMinQuantization + i % 13);
        // Both records feed the portable inverse, SSE2 and SSSE3 only the first, and AVX2 both at
        // once as a 128-byte, two-band plane.
        const ZigRecords zig[2] = {recordsOf(randomBand(rng, i), s), recordsOf(randomBand(rng, i + 1), s)};
        alignas(16) uint8_t portable[128], sse2[64], ssse3[64], plane[128];
        idct_4x_16s_8s_zig_C(portable, zig[0], s);
        idct_4x_16s_8s_zig_C(portable + 64, zig[1], s);
        idct_4x_16s_8s_zig_SSE2(sse2, zig[0], s);
        idct_4x_16s_8s_zig_SSSE3(ssse3, zig[0], s);
        ASSERT_EQ(std::memcmp(sse2, portable, 64), 0) << i;
        ASSERT_EQ(std::memcmp(ssse3, portable, 64), 0) << i;
        if (avx2) {
            idct_plane_8s_zig_AVX2(plane, zig, s);
            ASSERT_EQ(std::memcmp(plane, portable, 128), 0) << i;
        }
    }
}

TEST(DCTVariantsDamage, InversesOfArbitraryRecordsStayInRange)
{
    // Records no encoder writes may differ between the variants, but every
    // sample still lands in 16..239.
    std::mt19937 rng(41);
    for (int i = 0; i < 5000; ++i) {
        const JyvDCT4x4Settings s = makeJyvDCT4x4Settings(kMinQuantization + i % 13);
        ZigRecords zig;
        for (auto& rec : zig.rec)
            for (int8_t& b : rec)
                b = static_cast<int8_t>(rng());
        alignas(16) uint8_t out[64];
        // The three inverses share one signature, so one loop runs each on the same records into
        // the same buffer.
        for (auto inverse : {idct_4x_16s_8s_zig_C, idct_4x_16s_8s_zig_SSE2, idct_4x_16s_8s_zig_SSSE3}) {
            inverse(out, zig, s);
            for (uint8_t v : out)
                ASSERT_TRUE(v >= 16 && v <= 239);
        }
        if (simdLevelAvailable(SimdLevel::AVX2)) {
            // The AVX2 inverse takes two bands, so both get the same records.
            const ZigRecords both[2] = {zig, zig};
            alignas(16) uint8_t plane[128];
            idct_plane_8s_zig_AVX2(plane, both, s);
            for (uint8_t v : plane)
                ASSERT_TRUE(v >= 16 && v <= 239);
        }
    }
}

} // namespace
} // namespace jyv
#endif
