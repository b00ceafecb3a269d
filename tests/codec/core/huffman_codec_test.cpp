/*
 * Checks the fixed Huffman tables of the stream format: the DC difference code, and the
 * coefficient-count code and run/level pair code of each quantization level. For each table it
 * checks sample codes bit by bit. It also checks that the symbols with their own codes form a
 * complete prefix code with the expected longest length, and that every codable symbol survives
 * encoding and decoding through BitStreamWriter and BitStreamReader. One hash over all tables pins
 * every code. Last, the plane decoder's 12-bit window tables are checked against decoding the same
 * bits one code at a time.
 */
#include "HuffmanCodec.h"
#include "PlaneDecodeTables.h"
#include "dct_settings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace jyv {
namespace {

// The code of a symbol as its bits in writing order, first bit on the left.
template <class Codec>
std::string bitsOf(const Codec& codec, int symbol)
{
    std::string s;
    // Codes keep their first-written bit in bit 0, matching the writer's least-significant-first
    // packing: level-2 count code codes[4] = 25 is 11001 in binary and reads 10011.
    for (int i = 0; i < codec.codelens[symbol]; ++i)
        s += ((codec.codes[symbol] >> i) & 1) ? '1' : '0';
    return s;
}

// Symbols whose code is their own (not the escape followed by the symbol).
template <class Codec>
std::vector<int> ownCodes(const Codec& codec)
{
    // The lookup table is indexed by kTableBits stream bits, so LOOKUP_SIZE must be a power of
    // two; length alone separates own codes from escaped ones, since an escaped code here is
    // longer.
    constexpr int kTableBits = __builtin_ctz(Codec::LOOKUP_SIZE);
    std::vector<int> symbols;
    for (int s = 0; s < Codec::NUM_CODES; ++s)
        if (codec.codelens[s] > 0 && codec.codelens[s] <= kTableBits)
            symbols.push_back(s);
    return symbols;
}

template <class Codec>
void expectCompletePrefixCode(const Codec& codec, int longest)
{
    // A complete prefix code has a Kraft sum of exactly 1, so every lookup window starts some
    // code; each term is a power of two, so the double sum is exact.
    double kraft = 0;
    int maxLen = 0;
    for (int s : ownCodes(codec)) {
        kraft += 1.0 / (1u << codec.codelens[s]);
        maxLen = std::max<int>(maxLen, codec.codelens[s]);
    }
    EXPECT_EQ(kraft, 1.0);
    EXPECT_EQ(maxLen, longest);
    // A negative lookup entry would mark a window that starts no code.
    for (int entry : codec.lookup)
        ASSERT_GE(entry, 0);
}

// Every symbol, escaped or not, decodes to itself, packed back to back.
template <class Codec>
void expectEverySymbolRoundTrips(const Codec& codec)
{
    // 4 bytes per symbol allow up to 32 bits for each code, escaped or not, plus 8 spare bytes.
    std::vector<uint8_t> buffer(Codec::NUM_CODES * 4 + 8);
    BitStreamWriter w(buffer.data(), buffer.size());
    // Symbols from ESCAPE upward are skipped, so the escape is never encoded as a symbol; symbols
    // of length 0 have no code and are skipped too.
    for (int s = 0; s < Codec::ESCAPE; ++s)
        if (codec.codelens[s] > 0)
            codec.encode(w, static_cast<uint32_t>(s));
    // The reader sees exactly the written bytes, so decoding every symbol must not run past them.
    BitStreamReader r(buffer.data(), w.byteSize());
    for (int s = 0; s < Codec::ESCAPE; ++s) {
        if (codec.codelens[s] > 0) {
            ASSERT_EQ(codec.decode(r), s);
        }
    }
    EXPECT_FALSE(r.overrun());
}

TEST(HuffmanCodec, DeltaDCCodes)
{
    // The escape is the 5-bit code 10.
    EXPECT_EQ(g_deltaDCQ2.codes[DeltaDCCodec::ESCAPE], 10u);
    EXPECT_EQ(g_deltaDCQ2.codelens[DeltaDCCodec::ESCAPE], 5);
    EXPECT_EQ(bitsOf(g_deltaDCQ2, 0), "1");
    // Symbols are bytes, so a negative difference is taken modulo 256: -22 is symbol 234.
    EXPECT_EQ(bitsOf(g_deltaDCQ2, -22 & 0xFF), "0100010010");
    EXPECT_EQ(bitsOf(g_deltaDCQ2, 23), "0100010011");
    // +30 has no code: the escape, then 30 least significant bit first.
    EXPECT_EQ(g_deltaDCQ2.codes[30], 970u);
    EXPECT_EQ(bitsOf(g_deltaDCQ2, 30),
        "01010"
        "01111000");
    // 47 symbols have codes of their own, the longest 10 bits.
    EXPECT_EQ(ownCodes(g_deltaDCQ2).size(), 47u);
    expectCompletePrefixCode(g_deltaDCQ2, 10);
    expectEverySymbolRoundTrips(g_deltaDCQ2);
}

TEST(HuffmanCodec, NumCoefsCodesAtEveryLevel)
{
    EXPECT_EQ(numCoefsCodec(2)->codes[4], 25u); // "10011"
    EXPECT_EQ(bitsOf(*numCoefsCodec(14), 15), "010100010");
    // Each count 0..15 has its own code; the longest code grows from 7 bits up to level 6 to 9
    // bits from level 11.
    for (int level = kMinQuantization; level <= kMaxQuantization; ++level) {
        SCOPED_TRACE(level);
        const NumCoefsCodec& codec = *numCoefsCodec(level);
        EXPECT_EQ(codec.codelens[NumCoefsCodec::ESCAPE], 0); // never written
        EXPECT_EQ(ownCodes(codec).size(), 16u);
        expectCompletePrefixCode(codec, level <= 6 ? 7 : level <= 10 ? 8 : 9);
        expectEverySymbolRoundTrips(codec);
    }
}

TEST(HuffmanCodec, OnlyTheCodedLevelsHaveCodes)
{
    // Both lookups give null for each of these levels.
    for (int level : {-1, 0, 1, 15, 16, 255, 256}) {
        EXPECT_EQ(numCoefsCodec(level), nullptr) << level;
        EXPECT_EQ(acPairCodec(level), nullptr) << level;
    }
}

// What the format fixes for the pair codes of each level: the escape, how many
// codes have each length from 2 to 12 bits, the levels coded with run 0, the
// runs that have codes and the six shortest codes.
struct PairLevelRules {
    int level;
    const char* escape;
    // lengths[i] counts the codes that are i + 2 bits long.
    int lengths[11];
    // Every non-zero level in run0Low..run0High has a run-0 code, and no other level does.
    int run0Low, run0High;
    std::set<int> runs;
    // Each entry maps a (run, level) pair to its code in writing order.
    std::vector<std::pair<std::pair<int, int>, const char*>> shortCodes;
};

// Some levels have codes for runs 0 to 8, others for every run but 7.
const std::set<int> kRuns0To8 = {0, 1, 2, 3, 4, 5, 6, 7, 8};
const std::set<int> kRunsWithout7 = {0, 1, 2, 3, 4, 5, 6, 8};

const PairLevelRules kPairRules[] = {
    {2, "111110", {0, 2, 4, 4, 8, 12, 12, 22, 20, 41, 46}, -42, 40, kRunsWithout7,
        {{{0, -1}, "101"}, {{0, 1}, "110"}, {{0, -2}, "0110"}, {{0, 2}, "0111"}, {{1, -1}, "0001"},
            {{1, 1}, "0010"}}},
    {3, "100110", {0, 2, 4, 4, 8, 12, 14, 16, 26, 38, 44}, -38, 37, kRunsWithout7,
        {{{0, -1}, "110"}, {{0, 1}, "111"}, {{0, -2}, "0111"}, {{0, 2}, "1000"}, {{1, -1}, "0100"},
            {{1, 1}, "0011"}}},
    {4, "001011", {0, 2, 4, 4, 10, 8, 14, 17, 24, 39, 42}, -32, 36, kRuns0To8,
        {{{0, -1}, "110"}, {{0, 1}, "111"}, {{0, -2}, "1000"}, {{0, 2}, "1001"}, {{1, -1}, "0101"},
            {{1, 1}, "0110"}}},
    {5, "1011100", {0, 2, 4, 4, 10, 9, 15, 16, 24, 35, 42}, -25, 29, kRuns0To8,
        {{{0, -1}, "110"}, {{0, 1}, "111"}, {{0, -2}, "1000"}, {{0, 2}, "1001"}, {{1, -1}, "0110"},
            {{1, 1}, "0111"}}},
    {6, "1101011", {1, 1, 4, 2, 8, 9, 11, 13, 20, 27, 34}, -21, 24, kRunsWithout7,
        {{{0, 1}, "00"}, {{0, -1}, "111"}, {{0, -2}, "0110"}, {{0, 2}, "1000"}, {{1, -1}, "1001"},
            {{1, 1}, "1011"}}},
    {7, "1000000", {1, 1, 4, 2, 8, 8, 12, 14, 22, 29, 30}, -20, 20, kRunsWithout7,
        {{{0, 1}, "00"}, {{0, -1}, "111"}, {{0, -2}, "0110"}, {{0, 2}, "0111"}, {{1, -1}, "1010"},
            {{1, 1}, "1100"}}},
    {8, "0100010", {1, 1, 4, 2, 8, 9, 11, 12, 23, 26, 32}, -17, 18, kRuns0To8,
        {{{0, 1}, "00"}, {{0, -1}, "111"}, {{0, -2}, "0110"}, {{0, 2}, "1000"}, {{1, -1}, "1011"},
            {{1, 1}, "1100"}}},
    {9, "11001010", {1, 1, 4, 2, 8, 10, 11, 10, 26, 21, 30}, -16, 16, kRuns0To8,
        {{{0, 1}, "00"}, {{0, -1}, "111"}, {{0, -2}, "0111"}, {{0, 2}, "1000"}, {{1, -1}, "1011"},
            {{1, 1}, "1101"}}},
    {10, "01101111", {1, 1, 4, 2, 8, 10, 11, 12, 23, 20, 28}, -14, 14, kRuns0To8,
        {{{0, 1}, "00"}, {{0, -1}, "111"}, {{0, -2}, "1000"}, {{0, 2}, "0111"}, {{1, -1}, "1011"},
            {{1, 1}, "1101"}}},
    {11, "10000110", {1, 1, 4, 2, 9, 8, 12, 11, 21, 24, 20}, -13, 13, kRuns0To8,
        {{{0, 1}, "00"}, {{0, -1}, "111"}, {{0, -2}, "0111"}, {{0, 2}, "1001"}, {{1, -1}, "1011"},
            {{1, 1}, "1101"}}},
    {12, "01010100", {1, 1, 4, 2, 9, 8, 12, 14, 15, 25, 18}, -12, 12, kRuns0To8,
        {{{0, 1}, "00"}, {{0, -1}, "111"}, {{0, -2}, "0111"}, {{0, 2}, "1001"}, {{1, -1}, "1011"},
            {{1, 1}, "1101"}}},
    {13, "01110111", {1, 1, 4, 3, 8, 8, 8, 14, 18, 21, 14}, -11, 11, kRuns0To8,
        {{{0, 1}, "00"}, {{0, -1}, "111"}, {{0, -2}, "1000"}, {{0, 2}, "1001"}, {{1, -1}, "1011"},
            {{1, 1}, "1101"}}},
    {14, "01111011", {1, 1, 4, 3, 8, 8, 9, 12, 20, 19, 10}, -10, 10, kRuns0To8,
        {{{0, 1}, "00"}, {{0, -1}, "111"}, {{0, -2}, "1000"}, {{0, 2}, "1001"}, {{1, -1}, "1011"},
            {{1, 1}, "1101"}}},
};

TEST(HuffmanCodec, PairCodesKeepTheFormatsRules)
{
    for (const PairLevelRules& rules : kPairRules) {
        SCOPED_TRACE(rules.level);
        const ACPairCodec& codec = *acPairCodec(rules.level);
        EXPECT_EQ(bitsOf(codec, ACPairCodec::ESCAPE), rules.escape);
        for (const auto& [pair, bits] : rules.shortCodes)
            EXPECT_EQ(bitsOf(codec, static_cast<int>(acPairSymbol(pair.first, pair.second))), bits);

        // Indexed by code length, which expectCompletePrefixCode below bounds at 12.
        int lengths[13] = {};
        std::set<int> runs, run0Levels;
        for (int s : ownCodes(codec)) {
            // The escape was checked on its own above, so it stays out of the length counts.
            if (s == ACPairCodec::ESCAPE)
                continue;
            ++lengths[codec.codelens[s]];
            // A pair symbol keeps the run in its low 4 bits and the level as a signed byte above
            // them: for level -1, bits 4..11 read 0xFF, which becomes -1 again.
            const int run = s & 15;
            const int level = static_cast<int8_t>(static_cast<uint8_t>(s >> 4));
            EXPECT_NE(level, 0);
            runs.insert(run);
            if (run == 0)
                run0Levels.insert(level);
        }
        for (int len = 2; len <= 12; ++len)
            EXPECT_EQ(lengths[len], rules.lengths[len - 2]) << "length " << len;
        EXPECT_EQ(runs, rules.runs);
        std::set<int> expectedRun0;
        for (int level = rules.run0Low; level <= rules.run0High; ++level)
            if (level != 0)
                expectedRun0.insert(level);
        EXPECT_EQ(run0Levels, expectedRun0);
        expectCompletePrefixCode(codec, 12);
        expectEverySymbolRoundTrips(codec);
    }
}

// The codes are part of the file format. This hash of every symbol's code and
// length of every table must never change.
TEST(HuffmanCodec, CodesAreFrozen)
{
    // FNV-1a with its standard 64-bit offset basis and prime; each value goes in as four bytes,
    // low byte first.
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    auto mix = [&hash](uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            hash ^= (value >> (8 * i)) & 0xFF;
            hash *= 1099511628211ull;
        }
    };
    auto mixCodec = [&mix](const auto& codec) {
        // Each symbol's index, code and length go in, table after table in a fixed order, so a
        // change to any one of them moves the hash.
        for (int s = 0; s < std::decay_t<decltype(codec)>::NUM_CODES; ++s) {
            mix(static_cast<uint32_t>(s));
            mix(codec.codes[s]);
            mix(codec.codelens[s]);
        }
    };
    mixCodec(g_deltaDCQ2);
    for (int level = kMinQuantization; level <= kMaxQuantization; ++level) {
        mixCodec(*numCoefsCodec(level));
        mixCodec(*acPairCodec(level));
    }
    EXPECT_EQ(hash, 15531579806019481696ull);
}

// The plane decoder's one-step tables say, for every 12-bit window, what the
// codes read one at a time give.
TEST(PlaneDecodeTables, AgreeWithTheCodesReadOneAtATime)
{
    for (int level = kMinQuantization; level <= kMaxQuantization; ++level) {
        const PlaneDecodeTables& tables = *planeDecodeTables(level);
        int heads = 0;
        for (uint32_t w = 0; w < PlaneDecodeTables::kEntries; ++w) {
            // The window followed by ones: bits a code may not depend on.
            const uint8_t bytes[8] = {static_cast<uint8_t>(w), static_cast<uint8_t>(0xF0 | w >> 8), 0xFF,
                0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            // Byte 0 holds window bits 0..7 and the low nibble of byte 1 holds bits 8..11; all
            // later bits are 1.
            BitStreamReader dc(bytes, sizeof bytes);
            const int difference = g_deltaDCQ2.decode(dc);
            const int count = numCoefsCodec(level)->decode(dc);
            // A non-zero head packs the difference, the count and the bits both codes took; 0
            // means the two codes do not fit the window.
            const uint32_t head = tables.heads[w];
            if (head != 0) {
                ++heads;
                ASSERT_EQ(headWord(static_cast<uint32_t>(difference), static_cast<uint32_t>(count),
                              static_cast<uint32_t>(dc.bitPosition())),
                    head)
                    << level << " " << w;
            } else {
                // Longer together than the window (an escaped difference alone is).
                ASSERT_GT(dc.bitPosition(), 12u) << level << " " << w;
            }

            BitStreamReader pair(bytes, sizeof bytes);
            const uint32_t symbol = static_cast<uint32_t>(acPairCodec(level)->decode(pair));
            const uint32_t word = tables.pairs[w];
            // An escaped pair is kept only as the escape code's length: the bits read, less the
            // 12-bit symbol.
            if (word & kPairEscape) {
                // The escape's code, then the 12-bit symbol.
                ASSERT_EQ(word & ~kPairEscape, pair.bitPosition() - 12) << level << " " << w;
            } else {
                // Otherwise the word packs the bits taken, the run (the symbol's low 4 bits) and
                // the level byte.
                ASSERT_EQ(pairWord(static_cast<uint32_t>(pair.bitPosition()), symbol & 15, symbol >> 4), word)
                    << level << " " << w;
            }
        }
        // Most windows must resolve both head codes in one step.
        EXPECT_GT(heads, PlaneDecodeTables::kEntries / 2) << level;
    }
}

} // namespace
} // namespace jyv
