/*
 * Builds the HuffmanCodecs defined here while the program compiles: one DC-difference codec, plus
 * a coefficient-count codec and an AC-pair codec for each level from kMinQuantization to
 * kMaxQuantization. Each level's codecs are then merged into a PlaneDecodeTables, whose 12-bit
 * windows give a DC difference and a count together in one lookup and a (run, level) pair in
 * another. The accessors index every per-level array by level minus kMinQuantization.
 */
#include "HuffmanCodec.h"

#include "PlaneDecodeTables.h"

#include "ACPairCodes.h"
#include "CodecAssert.h"
#include "dct_settings.h"

#include <array>
#include <iterator>
#include <utility>

// The DC-difference and coefficient-count codes. Each code is written as its
// bits in the order they go into the stream, first bit on the left; the
// compiler turns them into the codes and lookup tables and rejects any table
// that is not a complete prefix code.

namespace jyv {

namespace {

// DC differences d (the symbol d modulo 256); every other difference is
// escaped: 01010 and then its 8 bits.
// clang-format off
constexpr const char* kDeltaDCEscape = "01010";
// A difference d sits under d & 0xFF, so -3 is symbol 253 with the six-bit code 011101; a
// difference missing here, such as 24, costs the 5-bit escape plus 8 bits. The longest code has 10
// bits, matching DeltaDCCodec's 10-bit lookup.
constexpr CodeString kDeltaDC[] = {
    {0, "1"}, {1, "001"}, {-1 & 0xFF, "000"}, {2, "01101"},
    {-2 & 0xFF, "01100"}, {3, "011110"}, {-3 & 0xFF, "011101"}, {4, "010010"},
    {-4 & 0xFF, "010000"}, {5, "0101111"}, {-5 & 0xFF, "0111000"}, {6, "0100110"},
    {-6 & 0xFF, "0101100"}, {7, "01111100"}, {-7 & 0xFF, "01111110"}, {8, "01011011"},
    {-8 & 0xFF, "01110010"}, {9, "01000110"}, {-9 & 0xFF, "01011010"}, {10, "011111111"},
    {-10 & 0xFF, "01000111"}, {11, "011100111"}, {-11 & 0xFF, "011111011"}, {12, "010111000"},
    {-12 & 0xFF, "010111011"}, {13, "010011110"}, {-13 & 0xFF, "010111010"}, {14, "010001010"},
    {-14 & 0xFF, "010011100"}, {15, "0111111100"}, {-15 & 0xFF, "010001000"}, {16, "0111111101"},
    {-16 & 0xFF, "0111110101"}, {17, "0111001101"}, {-17 & 0xFF, "0111110100"}, {18, "0111001100"},
    {-18 & 0xFF, "0101110011"}, {19, "0101110010"}, {-19 & 0xFF, "0100111111"}, {20, "0100111011"},
    {-20 & 0xFF, "0100111110"}, {21, "0100111010"}, {-21 & 0xFF, "0100010111"}, {22, "0100010110"},
    {-22 & 0xFF, "0100010010"}, {23, "0100010011"},
};

// Counts of nonzero AC coefficients: row n holds the code of the count n at
// the levels 2 to 14. Every count has a code; there is no escape.
constexpr const char* kNumCoefs[16][13] = {
    {"0", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1"},
    {"111", "011", "011", "011", "011", "00", "00", "00", "00", "011", "011", "011", "011"},
    {"101", "001", "001", "001", "001", "0111", "0111", "0111", "0111", "001", "001", "001", "001"},
    {"1101", "0101", "0101", "0101", "0101", "0101", "0110", "0110", "0110", "000", "000", "000", "000"},
    {"10011", "00011", "00001", "00000", "00001", "011001", "010101", "010110", "010110", "010110", "010111", "010110", "010111"},
    {"110011", "010010", "010010", "010010", "010011", "010011", "010100", "010100", "010101", "010101", "010110", "010111", "010110"},
    {"100101", "010000", "010001", "010000", "010000", "010001", "010001", "010010", "010011", "010100", "010100", "010100", "010101"},
    {"100100", "000010", "000101", "000110", "000111", "010010", "010010", "010011", "010010", "010011", "010011", "010011", "010011"},
    {"100000", "0100111", "000000", "000101", "000101", "0110111", "010000", "010001", "010001", "010001", "010010", "010010", "010010"},
    {"1100100", "0100110", "0100111", "000100", "000100", "0110110", "0101110", "0101111", "0101111", "010000", "010000", "010000", "010000"},
    {"1100101", "000000", "000110", "000111", "010001", "010000", "0101111", "0101110", "0101110", "0101111", "0101011", "0101011", "0101001"},
    {"100010", "000100", "010000", "010001", "000110", "0110101", "0101101", "0101011", "0101001", "0100101", "0100011", "0100011", "0100011"},
    {"100001", "000001", "000100", "000011", "000001", "0110001", "0100111", "0100001", "0101000", "0100100", "0100010", "0100010", "0100010"},
    {"100011", "000101", "000001", "0100111", "000000", "0110000", "0100110", "0100000", "0100000", "01011100", "01010100", "01010100", "01010000"},
    {"110000", "010001", "000111", "000010", "0100101", "01101001", "01011001", "01010101", "01000011", "010111011", "010101011", "010101011", "010100011"},
    {"110001", "000011", "0100110", "0100110", "0100100", "01101000", "01011000", "01010100", "01000010", "010111010", "010101010", "010101010", "010100010"},
};
// clang-format on

constexpr int kLevels = kMaxQuantization - kMinQuantization + 1;

// Wraps one level's 16 codes in a struct, since a plain array cannot be returned by value from a
// function.
struct NumCoefsColumn {
    CodeString codes[16];
};

// Column level - kMinQuantization of kNumCoefs, with row n coding count n; in the first column
// count 0 gets "0" and count 1 gets "111".
constexpr NumCoefsColumn numCoefsColumn(int level)
{
    NumCoefsColumn column{};
    for (int n = 0; n < 16; ++n)
        column.codes[n] = {n, kNumCoefs[n][level - kMinQuantization]};
    return column;
}

template <size_t... I>
constexpr std::array<NumCoefsColumn, sizeof...(I)> numCoefsColumns(std::index_sequence<I...>)
{
    return {{numCoefsColumn(kMinQuantization + static_cast<int>(I))...}};
}

constexpr std::array<NumCoefsColumn, kLevels> kNumCoefsColumns
    = numCoefsColumns(std::make_index_sequence<kLevels>());

template <size_t... I>
constexpr std::array<NumCoefsCodec, sizeof...(I)> buildNumCoefs(std::index_sequence<I...>)
{
    // With no escape, all 16 counts carry codes of their own, so each column must be a complete
    // prefix code by itself. The codec copies the codes into its own arrays and keeps no pointer
    // into kNumCoefsColumns.
    return {{NumCoefsCodec(CodeTable{nullptr, kNumCoefsColumns[I].codes, 16})...}};
}

// The count comes from the array's length, so it cannot differ from the entries.
template <size_t N>
constexpr CodeTable pairTable(const char* escape, const CodeString (&codes)[N])
{
    return {escape, codes, static_cast<int>(N)};
}

using namespace pair_codes;

// Entry i serves level kMinQuantization + i, the index the accessors compute, so the tables must
// stay in ascending level order.
constexpr CodeTable kACPairTables[kLevels] = {
    pairTable(kEscapeQ2, kPairsQ2),
    pairTable(kEscapeQ3, kPairsQ3),
    pairTable(kEscapeQ4, kPairsQ4),
    pairTable(kEscapeQ5, kPairsQ5),
    pairTable(kEscapeQ6, kPairsQ6),
    pairTable(kEscapeQ7, kPairsQ7),
    pairTable(kEscapeQ8, kPairsQ8),
    pairTable(kEscapeQ9, kPairsQ9),
    pairTable(kEscapeQ10, kPairsQ10),
    pairTable(kEscapeQ11, kPairsQ11),
    pairTable(kEscapeQ12, kPairsQ12),
    pairTable(kEscapeQ13, kPairsQ13),
    pairTable(kEscapeQ14, kPairsQ14),
};

template <size_t... I>
constexpr std::array<ACPairCodec, sizeof...(I)> buildACPairs(std::index_sequence<I...>)
{
    return {{ACPairCodec(kACPairTables[I])...}};
}

// Built by the compiler: the codes exist before any code of the program runs.
constexpr std::array<NumCoefsCodec, kLevels> g_numCoefs_intra
    = buildNumCoefs(std::make_index_sequence<kLevels>());
constexpr std::array<ACPairCodec, kLevels> g_ACPair_intra = buildACPairs(std::make_index_sequence<kLevels>());

} // namespace

// Sits outside the unnamed namespace so that it is the object the header declares extern; that
// earlier declaration gives this constexpr definition external linkage.
constexpr DeltaDCCodec g_deltaDCQ2{
    CodeTable{kDeltaDCEscape, kDeltaDC, static_cast<int>(std::size(kDeltaDC))}};

namespace {

constexpr PlaneDecodeTables planeDecodeTablesOf(const NumCoefsCodec& counts, const ACPairCodec& pairs)
{
    PlaneDecodeTables tables{};
    constexpr uint32_t kWindowMask = PlaneDecodeTables::kEntries - 1;
    for (uint32_t w = 0; w < PlaneDecodeTables::kEntries; ++w) {
        // The window's bits past its 12 are unknown: a code is taken only
        // when it ends within them, where the bits after it cannot matter.
        const uint32_t dc = g_deltaDCQ2.lookupWords[w & (DeltaDCCodec::LOOKUP_SIZE - 1)];
        const uint32_t dcLength = lookupLengthOfWord(dc);
        // The count's code starts right after the DC code. For window 1 at the first level, DC
        // code 1 gives difference 0 with length 1, and w >> 1 = 0 reads count code 0, so the head
        // holds difference 0, count 0 and length 2.
        const uint32_t count = counts.lookupWords[(w >> dcLength) & (NumCoefsCodec::LOOKUP_SIZE - 1)];
        const uint32_t length = dcLength + lookupLengthOfWord(count);
        // An escaped DC difference, or a pair of codes that runs past the window, leaves heads[w]
        // at its zero initial value.
        if (symbolOfWord(dc) != DeltaDCCodec::ESCAPE && length <= PlaneDecodeTables::kWindowBits)
            tables.heads[w] = headWord(symbolOfWord(dc), symbolOfWord(count), length);

        const uint32_t pair = pairs.lookupWords[w & kWindowMask];
        const uint32_t symbol = symbolOfWord(pair);
        // Since a pair symbol is run + 16 * (level & 0xFF), symbol & 15 is the run and symbol >> 4
        // the level byte: run 3, level -2 gives 4067, which splits back into 3 and 254. For the
        // escape, the entry keeps only its code length, flagged with kPairEscape.
        tables.pairs[w] = symbol == ACPairCodec::ESCAPE
            ? lookupLengthOfWord(pair) | kPairEscape
            : pairWord(lookupLengthOfWord(pair), symbol & 15, symbol >> 4);
    }
    return tables;
}

template <size_t... I>
constexpr std::array<PlaneDecodeTables, sizeof...(I)> buildPlaneDecodeTables(std::index_sequence<I...>)
{
    return {{planeDecodeTablesOf(g_numCoefs_intra[I], g_ACPair_intra[I])...}};
}

static_assert(DeltaDCCodec::LOOKUP_SIZE <= PlaneDecodeTables::kEntries
        && ACPairCodec::LOOKUP_SIZE == PlaneDecodeTables::kEntries,
    "a pair's code is looked up through the whole window");

constexpr std::array<PlaneDecodeTables, kLevels> g_planeDecodeTables
    = buildPlaneDecodeTables(std::make_index_sequence<kLevels>());

} // namespace

const PlaneDecodeTables* planeDecodeTables(int level)
{
    return isCodedQuantization(level) ? &g_planeDecodeTables[level - kMinQuantization] : nullptr;
}

const NumCoefsCodec* numCoefsCodec(int level)
{
    return isCodedQuantization(level) ? &g_numCoefs_intra[level - kMinQuantization] : nullptr;
}

const ACPairCodec* acPairCodec(int level)
{
    return isCodedQuantization(level) ? &g_ACPair_intra[level - kMinQuantization] : nullptr;
}

void invalidCodeTable(const char* why)
{
    // Reached only while a table is built at compile time, where calling this
    // function stops the compilation.
    codecAssertFailed(why, __FILE__, __LINE__, __PRETTY_FUNCTION__);
}

} // namespace jyv
