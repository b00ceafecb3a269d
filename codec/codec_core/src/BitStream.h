#pragma once

#include "ByteOrder.h"
#include "CodecAssert.h"

#include <cstddef>
#include <cstdint>

namespace jyv {

// Bit streams of the codec: values are packed least significant bit first into
// 32-bit little-endian words counted from the stream's first byte, so stream
// bit n is bit (n mod 8) of byte n / 8.

// Appends bits to a caller's buffer. It stores whole words: appending into a
// fresh word zeroes it, and a value that spills over a word end is stored into
// the next word whole, so every bit above the write position of the current
// word is zero and the bytes written are deterministic. Storing outside the
// buffer's capacity is a programming error (the caller sizes the buffer for
// the largest code it writes).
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
        CODEC_ASSERT(current + 4 <= capacity);
        uint8_t* word = start + current;
        const uint32_t w = bitPos == 0 ? x : (loadLE32(word) | (x << bitPos));
        storeLE32(word, w);
        if (bitPos + bitlen > 32) {
            CODEC_ASSERT(current + 8 <= capacity);
            storeLE32(word + 4, x >> (32 - bitPos));
        }
        skipSmallNoWriting(bitlen);
    }

    // Moves the position forward without writing, at most 32 bits.
    void skipSmallNoWriting(uint32_t bitsToSkip)
    {
        CODEC_ASSERT(bitsToSkip <= 32);
        bitPos += bitsToSkip;
        if (bitPos > 31) {
            current += 4;
            bitPos -= 32;
        }
    }

    // Bits written from the start of the buffer.
    size_t bitPosition() const { return current * 8 + bitPos; }

    // The bits written, rounded up to whole bytes.
    size_t byteSize() const { return (bitPosition() + 7) / 8; }

    // Goes back to an earlier position; the bits of the new current word at and
    // above it are cleared.
    void rewind(size_t position)
    {
        CODEC_ASSERT(position <= bitPosition());
        current = position / 32 * 4;
        bitPos = static_cast<uint32_t>(position % 32);
        if (bitPos != 0) {
            uint8_t* word = start + current;
            storeLE32(word, loadLE32(word) & ((1u << bitPos) - 1));
        }
    }

private:
    uint8_t* start;
    size_t capacity;
    size_t current = 0; // byte offset of the word being filled
    uint32_t bitPos = 0; // bits used in that word, 0..31
};

// Reads bits from a buffer of known size and never outside it: bits past the
// end read as zero. Peeking past the end is normal (a short code near the end
// of a row is looked up through a full table window); consuming past it marks
// the stream as overrun, which a decoder reports as damage.
class BitStreamReader {
public:
    BitStreamReader(const uint8_t* data, size_t sizeBytes)
        : start(data)
        , size(sizeBytes)
    {
    }

    // The next bitlen bits (bitlen < 32) without consuming them.
    uint32_t peekBits(uint32_t bitlen) const
    {
        CODEC_ASSERT(bitlen < 32);
        return static_cast<uint32_t>(window()) & ((1u << bitlen) - 1);
    }

    uint32_t readBits(uint32_t bitlen)
    {
        const uint32_t v = peekBits(bitlen);
        bitPos += bitlen;
        return v;
    }

    // The next 32 bits (the raw plane mode).
    uint32_t readBits32()
    {
        const uint32_t v = static_cast<uint32_t>(window());
        bitPos += 32;
        return v;
    }

    void skipBits(uint32_t n)
    {
        CODEC_ASSERT(n <= 32);
        bitPos += n;
    }

    size_t bitPosition() const { return bitPos; }

    // The bits consumed, rounded up to whole bytes.
    size_t byteSize() const { return (bitPos + 7) / 8; }

    // Whether more bits were consumed than the buffer holds.
    bool overrun() const { return bitPos > size * 8; }

private:
    // At least 32 stream bits from the current position, zeros past the end.
    uint64_t window() const
    {
        const size_t byte = bitPos / 8;
        const unsigned shift = bitPos % 8;
        if (byte + 8 <= size)
            return loadLE64(start + byte) >> shift;
        return tailWindow(byte) >> shift;
    }

    uint64_t tailWindow(size_t byte) const;

    const uint8_t* start;
    size_t size;
    size_t bitPos = 0;
};

} // namespace jyv
