#pragma once

#include <cstdint>

namespace jyv {

// What the plane decoder reads per step, one word from a table indexed by the
// next 12 bits of the stream, built at compile time from a level's codes
// (HuffmanTables.cpp).
struct PlaneDecodeTables {
    static constexpr int kWindowBits = 12;
    static constexpr int kEntries = 1 << kWindowBits;

    // A sub-block after the first starts with the code of its DC difference
    // and the code of its coefficient count. Where both fit the window:
    // the difference in bits 0-7, the count in bits 8-11 and the length of
    // both codes in bits 12-16. 0 where they do not (an escaped difference,
    // or longer codes): the decoder then reads them one at a time.
    uint32_t heads[kEntries];

    // The (run, level) pair whose code starts the window: the code's length
    // in bits 0-7, the run plus 1 in bits 8-15 and the level's byte in bits
    // 16-23. For the escape, its length and bit 31; its 12-bit symbol
    // follows it in the stream.
    uint32_t pairs[kEntries];
};

constexpr uint32_t kPairEscape = 1u << 31;

constexpr uint32_t headWord(uint32_t difference, uint32_t count, uint32_t length)
{
    return difference | count << 8 | length << 12;
}

constexpr uint32_t pairWord(uint32_t length, uint32_t run, uint32_t level)
{
    return length | (run + 1) << 8 | (level & 0xFFu) << 16;
}

// The tables of a level; null outside 2..14.
const PlaneDecodeTables* planeDecodeTables(int level);

} // namespace jyv
