#pragma once

#include "ByteOrder.h"
#include "CodecAssert.h"

#include <cstddef>
#include <cstdint>

namespace jyv {

// Bit streams of the codec: values are packed least significant bit first into
// 32-bit little-endian words counted from the stream's first byte, so stream
// bit n is bit (n mod 8) of byte n / 8.
//
// Both classes keep their state in a few scalars so that a coder can copy one
// into a local, work on the copy in registers and copy it back: every store
// goes through a byte pointer, which would otherwise make the compiler reload
// a writer's fields after each one.

// Appends bits to a caller's buffer. The bits not yet in whole words wait in a
// 64-bit accumulator, which is stored (8 bytes, from the word being filled)
// after every append, so the buffer always holds the stream: every bit above
// the write position of the current word is zero and the bytes written are
// deterministic. Storing outside the buffer's capacity is a programming error
// (the caller sizes the buffer for the largest code it writes).
class BitStreamWriter {
public:
    BitStreamWriter(uint8_t* buffer, size_t capacityBytes)
        : start(buffer)
        , capacity(capacityBytes)
    {
    }

    // Appends the low `bitlen` bits of x, 1 <= bitlen <= 32; x has no bit set
    // at or above bitlen.
    void appendBits(uint32_t x, uint32_t bitlen)
    {
        CODEC_ASSERT(bitlen >= 1 && bitlen <= 32);
        CODEC_ASSERT(bitlen == 32 || (x >> bitlen) == 0);
        CODEC_ASSERT(hasRoomFor(bitlen));
        appendUnchecked(x, bitlen);
    }

    // Whether `bits` more bits fit the buffer, with the stores that write them.
    bool hasRoomFor(size_t bits) const { return (bitPosition() + bits) / 32 * 4 + 8 <= capacity; }

    // appendBits without its checks, for a coder that writes codes it built
    // itself after making sure of the room with hasRoomFor. bitlen <= 32.
    void appendUnchecked(uint32_t x, uint32_t bitlen)
    {
        acc |= static_cast<uint64_t>(x) << fill;
        fill += bitlen;
        storeLE64(start + word, acc);
        // Whole words leave the accumulator; at most one, since fill was below
        // 32 and bitlen is at most 32.
        const uint32_t full = fill >> 5;
        word += 4 * full;
        acc >>= 32 * full;
        fill -= 32 * full;
    }

    // Bits written from the start of the buffer.
    size_t bitPosition() const { return word * 8 + fill; }

    // The bits written, rounded up to whole bytes.
    size_t byteSize() const { return (bitPosition() + 7) / 8; }

    // Goes back to an earlier position; the bits of the new current word at and
    // above it are cleared.
    void rewind(size_t position)
    {
        CODEC_ASSERT(position <= bitPosition());
        const size_t newWord = position / 32 * 4;
        fill = static_cast<uint32_t>(position % 32);
        if (newWord != word)
            acc = loadLE32(start + newWord);
        word = newWord;
        acc &= (uint64_t{1} << fill) - 1;
        storeLE64(start + word, acc);
    }

private:
    uint8_t* start;
    size_t capacity;
    size_t word = 0; // byte offset of the word being filled
    uint64_t acc = 0; // the bits from that word on; none at or above `fill`
    uint32_t fill = 0; // bits used in that word, 0..31
};

// Reads bits from a buffer of known size and never outside it: bits past the
// end read as zero. Peeking past the end is normal (a short code near the end
// of a row is looked up through a full table window); consuming past it marks
// the stream as overrun, which a decoder reports as damage.
//
// The next bits wait in a 64-bit buffer, filled with whole bytes: at least 56
// of them after a refill, which takes one 8-byte load away from the end of the
// data and single bytes (zeros past the end) near it.
class BitStreamReader {
public:
    BitStreamReader(const uint8_t* data, size_t sizeBytes)
        : start(data)
        , size(sizeBytes)
    {
    }

    // Makes the next `bits` bits (at most 56) ready to peek without a refill.
    void need(uint32_t bits)
    {
        if (count < bits)
            refill();
    }

    // The next bitlen bits (bitlen < 32) without consuming them.
    uint32_t peekBits(uint32_t bitlen)
    {
        CODEC_ASSERT(bitlen < 32);
        need(bitlen);
        return static_cast<uint32_t>(bits) & ((1u << bitlen) - 1);
    }

    uint32_t readBits(uint32_t bitlen)
    {
        const uint32_t v = peekBits(bitlen);
        consume(bitlen);
        return v;
    }

    // The next 32 bits (the raw plane mode).
    uint32_t readBits32()
    {
        need(32);
        const uint32_t v = static_cast<uint32_t>(bits);
        consume(32);
        return v;
    }

    void skipBits(uint32_t n)
    {
        CODEC_ASSERT(n <= 32);
        need(n);
        consume(n);
    }

    // For a decoder that made the bits ready with need(): the next bits
    // (low bits first) and taking n of them.
    uint64_t window() const { return bits; }
    void consume(uint32_t n)
    {
        bits >>= n;
        count -= n;
    }

    size_t bitPosition() const { return loaded * 8 - count; }

    // The bits consumed, rounded up to whole bytes.
    size_t byteSize() const { return (bitPosition() + 7) / 8; }

    // Whether more bits were consumed than the buffer holds.
    bool overrun() const { return bitPosition() > size * 8; }

private:
    void refill()
    {
        // Bytes past those counted in are stream bits too, so the next refill
        // ORs the same values over them.
        const uint64_t next = loaded + 8 <= size ? loadLE64(start + loaded) : tailBytes(start, size, loaded);
        bits |= next << count;
        loaded += (63 - count) >> 3;
        count |= 56;
    }

    // The 8 bytes from `from` on, zeros past `size`. A function of values
    // only, so that a reader copied into registers stays there.
    static uint64_t tailBytes(const uint8_t* start, size_t size, size_t from);

    const uint8_t* start;
    size_t size;
    size_t loaded = 0; // bytes taken into `bits` (past `size`: zeros)
    uint64_t bits = 0; // the next `count` stream bits, low bit first
    uint32_t count = 0;
};

} // namespace jyv
