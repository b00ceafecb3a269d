#pragma once

#include "BitStream.h"

#include <cstdint>

namespace jyv {

// A code as its bits in the order they are written, first bit on the left
// ("01010" is written 0, 1, 0, 1, 0 and held as the value 10).
struct CodeString {
    int symbol;
    const char* bits;
};

// A static prefix code over the symbols 0 .. 2^ENTRY_BITS - 1 and an escape:
// the escape's code (null when the code has no escape) and the symbols that
// have codes of their own. Every other symbol is written as the escape
// followed by its ENTRY_BITS-bit value.
struct CodeTable {
    const char* escape;
    const CodeString* codes;
    int count;
};

void invalidCodeTable(const char* why);

namespace huffman_detail {

constexpr int length(const char* bits)
{
    int n = 0;
    while (bits[n] != '\0') {
        if (bits[n] != '0' && bits[n] != '1')
            invalidCodeTable("a code holds a character other than 0 and 1");
        ++n;
    }
    return n;
}

constexpr uint32_t value(const char* bits)
{
    uint32_t v = 0;
    for (int i = 0; bits[i] != '\0'; ++i)
        v |= static_cast<uint32_t>(bits[i] - '0') << i;
    return v;
}

} // namespace huffman_detail

// The codes of a CodeTable, built at compile time: `codes` and `codelens` give
// every symbol's code (escaped ones included, so encoding is one append),
// `lookup` maps every TABLE_BITS-bit window of a stream to the symbol whose
// code starts it. Building fails the compilation unless the codes are
// prefix-free, complete (no window without a symbol) and at most TABLE_BITS
// long, and no symbol has two codes.
//
// The coders' inner loops read one word per symbol: `codeWords` holds each
// symbol's code with its length (codeWord), `lookupWords` each window's symbol
// with the length of its code (lookupWord).
// A code's bits (low first; at most 24 of them) and length in one word.
constexpr uint32_t codeWord(uint32_t code, uint32_t length) { return code | length << 24; }
constexpr uint32_t codeOfWord(uint32_t word) { return word & 0xFFFFFFu; }
constexpr uint32_t lengthOfWord(uint32_t word) { return word >> 24; }

// A decoded symbol and the length of its code in one word.
constexpr uint32_t lookupWord(uint32_t symbol, uint32_t length) { return symbol | length << 16; }
constexpr uint32_t symbolOfWord(uint32_t word) { return word & 0xFFFFu; }
constexpr uint32_t lookupLengthOfWord(uint32_t word) { return word >> 16; }

template <int ENTRY_BITS, int TABLE_BITS>
class HuffmanCodec {
public:
    static constexpr int NUM_CODES = (1 << ENTRY_BITS) + 1;
    static constexpr int ESCAPE = NUM_CODES - 1;
    static constexpr int LOOKUP_SIZE = 1 << TABLE_BITS;

    constexpr explicit HuffmanCodec(const CodeTable& table)
    {
        using namespace huffman_detail;
        bool own[NUM_CODES] = {};
        if (table.escape != nullptr) {
            const int escLen = length(table.escape);
            const uint32_t esc = value(table.escape);
            if (escLen < 1 || escLen > TABLE_BITS)
                invalidCodeTable("escape length");
            for (int s = 0; s < ESCAPE; ++s) {
                codes[s] = esc + (static_cast<uint32_t>(s) << escLen);
                codelens[s] = static_cast<uint8_t>(escLen + ENTRY_BITS);
            }
            codes[ESCAPE] = esc;
            codelens[ESCAPE] = static_cast<uint8_t>(escLen);
            own[ESCAPE] = true;
        }
        for (int i = 0; i < table.count; ++i) {
            const CodeString& c = table.codes[i];
            if (c.symbol < 0 || c.symbol >= ESCAPE)
                invalidCodeTable("symbol out of range");
            if (own[c.symbol])
                invalidCodeTable("symbol coded twice");
            const int len = length(c.bits);
            if (len < 1 || len > TABLE_BITS)
                invalidCodeTable("code length");
            codes[c.symbol] = value(c.bits);
            codelens[c.symbol] = static_cast<uint8_t>(len);
            own[c.symbol] = true;
        }
        for (int& entry : lookup)
            entry = -1;
        for (int s = 0; s < NUM_CODES; ++s) {
            if (!own[s])
                continue;
            const int len = codelens[s];
            for (uint32_t j = 0; j < (1u << (TABLE_BITS - len)); ++j) {
                int& entry = lookup[codes[s] + (j << len)];
                if (entry != -1)
                    invalidCodeTable("codes are not prefix-free");
                entry = s;
            }
        }
        for (int entry : lookup)
            if (entry == -1)
                invalidCodeTable("code is not complete");
        static_assert(ENTRY_BITS + TABLE_BITS <= 24, "an escaped code must fit a code word");
        for (int s = 0; s < NUM_CODES; ++s)
            codeWords[s] = codeWord(codes[s], codelens[s]);
        for (int w = 0; w < LOOKUP_SIZE; ++w)
            lookupWords[w] = lookupWord(static_cast<uint32_t>(lookup[w]), codelens[lookup[w]]);
    }

    void encode(BitStreamWriter& out, uint32_t symbol) const
    {
        out.appendBits(codes[symbol], codelens[symbol]);
    }

    // The next symbol (every window of a complete code starts one).
    int decode(BitStreamReader& in) const
    {
        in.need(TABLE_BITS + ENTRY_BITS);
        return static_cast<int>(decodeReady(in));
    }

    // decode, for a decoder that made TABLE_BITS + ENTRY_BITS bits ready.
    uint32_t decodeReady(BitStreamReader& in) const
    {
        const uint32_t word = lookupWords[in.window() & (LOOKUP_SIZE - 1)];
        in.consume(lookupLengthOfWord(word));
        uint32_t s = symbolOfWord(word);
        if (s == ESCAPE) {
            s = static_cast<uint32_t>(in.window()) & (ESCAPE - 1);
            in.consume(ENTRY_BITS);
        }
        return s;
    }

    uint32_t codes[NUM_CODES] = {};
    uint8_t codelens[NUM_CODES] = {};
    int lookup[LOOKUP_SIZE] = {};
    uint32_t codeWords[NUM_CODES] = {};
    uint32_t lookupWords[LOOKUP_SIZE] = {};
};

// Differences of two DC values, modulo 256.
using DeltaDCCodec = HuffmanCodec<8, 10>;
// Counts of nonzero AC coefficients of a 4x4 sub-block, 0..15.
using NumCoefsCodec = HuffmanCodec<4, 9>;
// (run, level) pairs: run + 16 * (level modulo 256).
using ACPairCodec = HuffmanCodec<12, 12>;

constexpr uint32_t acPairSymbol(int run, int level)
{
    return static_cast<uint32_t>(run) + 16u * (static_cast<uint32_t>(level) & 0xFFu);
}

extern const DeltaDCCodec g_deltaDCQ2;

// The codes of a quantisation level; null outside 2..14.
const NumCoefsCodec* numCoefsCodec(int level);
const ACPairCodec* acPairCodec(int level);

} // namespace jyv
