#include "H261LikeEncoding.h"

#include "DCT.h"
#include "HuffmanCodec.h"

#include "level_param.h"

#include <cstring>
#include <random>
#include <vector>

namespace jyv {
namespace {

Plane16x8 planeOf(int (*sample)(int row, int col))
{
    Plane16x8 plane;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 16; ++c)
            plane.px[r][c] = static_cast<uint8_t>(sample(r, c));
    return plane;
}

struct Coded {
    size_t bits;
    std::vector<uint8_t> bytes;
};

class PlaneCoderTest : public AtEveryLevel {
protected:
    PlaneCoder coder() const { return planeCoderFor(level()); }

    Coded compress(const Plane16x8& plane, int quantization) const
    {
        std::vector<uint8_t> buffer(maxBlockRowTouchedBytes(1));
        BitStreamWriter w(buffer.data(), buffer.size());
        coder().compress(plane, makeJyvDCT4x4Settings(quantization), w);
        buffer.resize(w.byteSize());
        return {w.bitPosition(), buffer};
    }

    // Decodes from a buffer of exactly the stream's bytes.
    bool decompress(const std::vector<uint8_t>& bytes, int quantization, Plane16x8& plane) const
    {
        const std::vector<uint8_t> exact(bytes);
        BitStreamReader r(exact.data(), exact.size());
        return coder().decompress(r, makeJyvDCT4x4Settings(quantization), plane);
    }

    Plane16x8 roundTrip(const Plane16x8& plane, int quantization) const
    {
        Plane16x8 back;
        EXPECT_TRUE(decompress(compress(plane, quantization).bytes, quantization, back));
        return back;
    }
};

TEST_P(PlaneCoderTest, OneValueIsWrittenFlat)
{
    const Plane16x8 plane = planeOf([](int, int) { return 100; });
    for (int q = kMinQuantization; q <= kMaxQuantization; ++q) {
        const Coded coded = compress(plane, q);
        EXPECT_EQ(coded.bits, 10u);
        EXPECT_EQ(coded.bytes, (std::vector<uint8_t>{0x93, 0x01})); // 1, 1, then 100
        EXPECT_EQ(std::memcmp(roundTrip(plane, q).px, plane.px, 128), 0);
    }
}

TEST_P(PlaneCoderTest, SlightlyVaryingSamplesAreWrittenFlatWithTheirMean)
{
    // Every sub-block holds the same mix of 100, 101 and 102, so all share one
    // DC and, at level 6, no AC coefficient.
    static const int mix[4][4]
        = {{100, 101, 102, 101}, {101, 102, 101, 100}, {102, 101, 100, 101}, {101, 100, 101, 102}};
    const Plane16x8 plane = planeOf([](int r, int c) { return mix[r % 4][c % 4]; });
    const Coded coded = compress(plane, 6);
    EXPECT_EQ(coded.bits, 10u);
    Plane16x8 back;
    ASSERT_TRUE(decompress(coded.bytes, 6, back));
    for (const auto& row : back.px)
        for (uint8_t v : row)
            EXPECT_EQ(v, 101);
}

TEST_P(PlaneCoderTest, TwoHalvesAreWrittenAsDCDifferences)
{
    const Plane16x8 plane = planeOf([](int, int c) { return c < 8 ? 50 : 200; });
    // 0; 50; count 0; then per sub-block a difference (+150 and -150
    // escaped) and count 0.
    const Coded coded = compress(plane, 2);
    EXPECT_EQ(coded.bits, 60u);
    EXPECT_EQ(coded.bytes, (std::vector<uint8_t>{0x64, 0xA4, 0x2C, 0xA5, 0xD4, 0xA4, 0x2C, 0x05}));
    for (auto [q, left] : {std::pair{2, 50}, std::pair{8, 52}}) {
        const Plane16x8 back = roundTrip(plane, q);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 16; ++c)
                ASSERT_EQ(back.px[r][c], c < 8 ? left : 200) << "level " << q;
    }
}

TEST_P(PlaneCoderTest, NoisyPlaneIsWrittenRawAndComesBackUnclamped)
{
    // Samples of 0 or 255 at random give large coefficients everywhere.
    std::mt19937 rng(3);
    Plane16x8 plane;
    for (auto& row : plane.px)
        for (uint8_t& v : row)
            v = rng() % 2 ? 255 : 0;
    for (int q : {2, 3}) {
        const Coded coded = compress(plane, q);
        EXPECT_EQ(coded.bits, 1026u);
        EXPECT_EQ(coded.bytes[0] & 3, 1); // the bits 1, 0
        EXPECT_EQ(std::memcmp(roundTrip(plane, q).px, plane.px, 128), 0);
    }
}

TEST_P(PlaneCoderTest, Plus128IsCarriedAsMinus128)
{
    // Columns 255, 0, 0, 255 give the coefficient +128 at level 2, which the
    // 8-bit level field carries as -128: the samples come back mirrored.
    const Plane16x8 plane = planeOf([](int, int c) { return c % 4 == 0 || c % 4 == 3 ? 255 : 0; });
    const Plane16x8 back = roundTrip(plane, 2);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 16; ++c)
            ASSERT_EQ(back.px[r][c], c % 4 == 0 || c % 4 == 3 ? 16 : 239);
}

// The length of the transform attempt, from the codes' lengths.
size_t transformAttemptBits(const Plane16x8& plane, int q, bool& flat)
{
    const JyvDCT4x4Settings s = makeJyvDCT4x4Settings(q);
    size_t bits = 1;
    int previousDC = 0;
    flat = true;
    for (int k = 0; k < 8; ++k) {
        int32_t coef[4][4];
        dct_8s_32s_C(&plane.px[4 * (k / 4)][4 * (k % 4)], coef, s);
        const int dc = coef[0][0] & 0xFF;
        bits += k == 0 ? 8 : g_deltaDCQ2.codelens[(dc - previousDC) & 0xFF];
        flat = flat && (k == 0 || dc == previousDC);
        previousDC = dc;
        int n = 0, previous = -1;
        for (int p = 0; p < 15; ++p) {
            const int32_t v = coef[kZigzag[p] >> 2][kZigzag[p] & 3];
            if (v == 0)
                continue;
            bits += acPairCodec(q)->codelens[acPairSymbol(p - previous - 1, v)];
            previous = p;
            ++n;
        }
        bits += numCoefsCodec(q)->codelens[n];
        flat = flat && n == 0;
    }
    return bits;
}

TEST_P(PlaneCoderTest, ModeFollowsTheTransformAttemptsLength)
{
    // Planes of sparse noise over a gradient, from nearly flat to busy; the
    // search must meet attempts of exactly 1,025 and 1,026 bits.
    std::mt19937 rng(11);
    bool met1025 = false, met1026 = false;
    for (int i = 0; i < 6000; ++i) {
        // Mostly the fine levels, where busy planes pass the raw threshold.
        const int q = i % 4 == 0 ? kMinQuantization + static_cast<int>(rng() % 13) : 2;
        const unsigned density = 1 + rng() % 100, amplitude = 1 + rng() % 255;
        Plane16x8 plane;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 16; ++c) {
                const int noise = rng() % 100 < density
                    ? static_cast<int>(rng() % (2 * amplitude)) - static_cast<int>(amplitude)
                    : 0;
                plane.px[r][c] = static_cast<uint8_t>(std::clamp(64 + 6 * r + 4 * c + noise, 0, 255));
            }
        bool flat = false;
        const size_t attempt = transformAttemptBits(plane, q, flat);
        met1025 = met1025 || attempt == 1025;
        met1026 = met1026 || attempt == 1026;
        const Coded coded = compress(plane, q);
        const size_t expected = flat ? 10 : attempt <= 1025 ? attempt : 1026;
        ASSERT_EQ(coded.bits, expected) << "plane " << i;
        Plane16x8 back;
        ASSERT_TRUE(decompress(coded.bytes, q, back));
        if (attempt > 1025) {
            ASSERT_EQ(std::memcmp(back.px, plane.px, 128), 0);
        } else if (!flat) {
            for (const auto& row : back.px)
                for (uint8_t v : row)
                    ASSERT_TRUE(v >= 16 && v <= 239);
        }
    }
    EXPECT_TRUE(met1025);
    EXPECT_TRUE(met1026);
}

// Damaged streams: decoding must fail or succeed without touching anything
// outside its buffers (these run under the sanitizers too).
class PlaneDecoderDamage : public PlaneCoderTest { };

TEST_P(PlaneDecoderDamage, LevelsWithoutCodesAreRefused)
{
    const std::vector<uint8_t> flat = compress(planeOf([](int, int) { return 9; }), 2).bytes;
    for (int q : {-1, 0, 1, 15, 16, 255, 256}) {
        Plane16x8 plane;
        EXPECT_FALSE(decompress(flat, q, plane)) << q;
    }
}

TEST_P(PlaneDecoderDamage, RunPastTheLastCoefficientIsRefused)
{
    const int q = 4;
    const ACPairCodec& pairs = *acPairCodec(q);
    // One sub-block with a pair of run 14 and then a second pair, and one
    // with a single pair of run 15.
    for (const std::vector<uint32_t>& symbols :
        {std::vector<uint32_t>{acPairSymbol(14, 1), acPairSymbol(0, 1)},
            std::vector<uint32_t>{acPairSymbol(15, -1)}}) {
        std::vector<uint8_t> buffer(64);
        BitStreamWriter w(buffer.data(), buffer.size());
        w.appendBits(0, 1);
        w.appendBits(128, 8);
        numCoefsCodec(q)->encode(w, static_cast<uint32_t>(symbols.size()));
        for (uint32_t symbol : symbols)
            pairs.encode(w, symbol);
        buffer.resize(w.byteSize() + 40); // room for the rest of the plane
        Plane16x8 plane;
        EXPECT_FALSE(decompress(buffer, q, plane));
    }
}

TEST_P(PlaneDecoderDamage, TruncatedStreamsFail)
{
    std::mt19937 rng(5);
    for (int i = 0; i < 40; ++i) {
        const int q = kMinQuantization + i % 13;
        Plane16x8 plane;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 16; ++c)
                plane.px[r][c] = static_cast<uint8_t>(40 + 8 * r + c + (rng() % 4 == 0 ? rng() % 60 : 0));
        const std::vector<uint8_t> bytes = compress(plane, q).bytes;
        for (size_t cut = 1; cut <= bytes.size(); ++cut) {
            const std::vector<uint8_t> truncated(bytes.begin(), bytes.end() - static_cast<ptrdiff_t>(cut));
            Plane16x8 back;
            const bool ok = decompress(truncated, q, back);
            // Without its last 4 bytes a stream lacks at least one whole code.
            if (cut >= 4) {
                EXPECT_FALSE(ok) << "plane " << i << " cut " << cut;
            }
        }
    }
}

TEST_P(PlaneDecoderDamage, RandomBytesNeverReadOutside)
{
    std::mt19937 rng(17);
    int failures = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bytes(rng() % 200);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(rng());
        if (!bytes.empty())
            bytes[0] &= 0xFE; // mostly the transform mode
        Plane16x8 plane;
        failures += decompress(bytes, static_cast<int>(rng() % 18), plane) ? 0 : 1;
    }
    EXPECT_GT(failures, 0);
}

JYV_INSTANTIATE_AT_EVERY_LEVEL(PlaneCoderTest);
JYV_INSTANTIATE_AT_EVERY_LEVEL(PlaneDecoderDamage);

} // namespace
} // namespace jyv

namespace jyv {
namespace {

// Planes of the kinds the codec meets, from a seed: flat areas, gradients,
// text-like edges, noise of every strength and the extremes 0 and 255.
Plane16x8 samplePlane(std::mt19937& rng, int kind)
{
    Plane16x8 plane;
    const int base = static_cast<int>(rng() % 256), amplitude = 1 + static_cast<int>(rng() % 255);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 16; ++c) {
            int v = base;
            switch (kind % 6) {
            case 0: v = (c / 4 + r / 4) % 2 ? base : 255 - base; break; // sub-block squares
            case 1: v = base + (r * 16 + c) * amplitude / 128 - amplitude / 2; break; // gradient
            case 2: v = rng() % 5 == 0 ? 255 - base : base; break; // glyph-like strokes
            case 3: v = base + static_cast<int>(rng() % amplitude) - amplitude / 2; break; // noise
            case 4: v = rng() % 2 ? 255 : 0; break; // extremes
            default: v = 16 + static_cast<int>(rng() % 224); break; // what the colour converters give
            }
            plane.px[r][c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    return plane;
}

class PlaneCoderVariants : public PlaneCoderTest { };

TEST_P(PlaneCoderVariants, StreamsAndSamplesMatchThePortableCoder)
{
    const PlaneCoder portable = planeCoderFor(SimdLevel::Portable);
    std::mt19937 rng(23);
    for (int i = 0; i < 3000; ++i) {
        const int q = kMinQuantization + i % 13;
        const JyvDCT4x4Settings s = makeJyvDCT4x4Settings(q);
        const Plane16x8 plane = samplePlane(rng, i);
        std::vector<uint8_t> expected(maxBlockRowTouchedBytes(1)), actual(expected.size());
        BitStreamWriter we(expected.data(), expected.size()), wa(actual.data(), actual.size());
        portable.compress(plane, s, we);
        coder().compress(plane, s, wa);
        ASSERT_EQ(wa.bitPosition(), we.bitPosition()) << "plane " << i;
        expected.resize(we.byteSize());
        actual.resize(wa.byteSize());
        ASSERT_EQ(actual, expected) << "plane " << i;

        Plane16x8 decodedExpected, decodedActual;
        BitStreamReader re(expected.data(), expected.size()), ra(expected.data(), expected.size());
        ASSERT_TRUE(portable.decompress(re, s, decodedExpected));
        ASSERT_TRUE(coder().decompress(ra, s, decodedActual));
        ASSERT_EQ(std::memcmp(decodedActual.px, decodedExpected.px, 128), 0) << "plane " << i;
        ASSERT_EQ(ra.bitPosition(), re.bitPosition());
    }
}

class PlaneCoderBounds : public PlaneCoderTest { };

TEST_P(PlaneCoderBounds, RowsStayWithinTheTouchedBytesBound)
{
    // Rows of busy blocks whose planes end raw after the longest attempts,
    // coded into buffers of exactly the bound (the writer checks every store
    // and the sanitizers see the heap buffer's end).
    std::mt19937 rng(53);
    for (int blocks = 1; blocks <= 12; ++blocks) {
        const int q = kMinQuantization + blocks % 13;
        const JyvDCT4x4Settings s = makeJyvDCT4x4Settings(q);
        std::vector<uint8_t> row(maxBlockRowTouchedBytes(blocks));
        BitStreamWriter w(row.data(), row.size());
        for (int plane = 0; plane < 3 * blocks; ++plane)
            coder().compress(samplePlane(rng, plane % 2 ? 4 : 3), s, w);
        EXPECT_LE(w.bitPosition(), static_cast<size_t>(blocks) * kMaxBlockBits);
        EXPECT_LE(w.byteSize(), static_cast<size_t>(387 * blocks));
    }
}

JYV_INSTANTIATE_AT_EVERY_LEVEL(PlaneCoderVariants);
JYV_INSTANTIATE_AT_EVERY_LEVEL(PlaneCoderBounds);

} // namespace
} // namespace jyv
