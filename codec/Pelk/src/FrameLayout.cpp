/*
 * Moves frames between their byte form and the per-piece row records. unpackFrame validates a
 * frame in order: version, header size, map length, block-type map, levels, then each row. It
 * records each row's offset and length in the InterlacedRowInfo of piece r mod kCount at slot r /
 * kCount, so the pieces then decode straight from src. packFrame does the reverse: it gathers the
 * pieces' block types into the map, compresses the map after the header, and appends each row's
 * entry.
 */
#include "FrameLayout.h"

#include "BlockHeaderCompressor.h"
#include "ByteOrder.h"
#include "CodecAssert.h"
#include "InterlacedRowBuffers.h"
#include "dct_settings.h"

#include <cstdint>
#include <cstring>

namespace jyv {

namespace {

// The levels a decoder may use: type 1 takes byte 1, types 2 and 3 byte 2.
// A level that no block of the frame uses is not looked at.
bool levelsUsable(const uint8_t* types, int n, int levelHi, int levelLo)
{
    bool usesHi = false;
    bool usesLo = false;
    for (int i = 0; i < n; ++i) {
        // A frame whose blocks are all type 0 needs neither level, so any levels pass.
        usesHi |= types[i] == 1;
        usesLo |= types[i] >= 2;
    }
    return (!usesHi || isCodedQuantization(levelHi)) && (!usesLo || isCodedQuantization(levelLo));
}

bool anyCoded(const uint8_t* types, int n)
{
    for (int i = 0; i < n; ++i) {
        if (types[i] != 0)
            return true;
    }
    return false;
}

} // namespace

FrameResult unpackFrame(const uint8_t* src, size_t size, const BlockGrid& grid, uint8_t* typeMap,
    InterlacedRowSet& rows, int* levelHi, int* levelLo)
{
    const uint8_t version = src[0];
    // A version of 0 or above 8 is corrupt; any other version than kFrameVersion within 1..8 is a
    // bad version.
    if (version == 0 || version > 8)
        return kFrameCorrupt;
    if (version != kFrameVersion)
        return kFrameBadVersion;
    // Rows are recorded by 32-bit offsets; the encoder's frames are far smaller.
    if (size < kMapOffset + 4 || size > UINT32_MAX)
        return kFrameCorrupt;
    *levelHi = src[1];
    *levelLo = src[2];

    const int blocks = grid.blocks();
    // The map's stored count must fit in the bytes after it: with size 100, a count above 92 is
    // refused.
    if (loadLE32(src + kMapOffset) > size - kMapOffset - 4)
        return kFrameCorrupt;
    // A negative result marks a map that did not decode; otherwise it is the bytes the map took
    // from kMapOffset on, which places the first row entry.
    const int mapBytes = decompressBlockHeaderSafe(src + kMapOffset, 2 * blocks, typeMap, blocks);
    if (mapBytes < 0)
        return kFrameCorrupt;
    if (!levelsUsable(typeMap, blocks, *levelHi, *levelLo))
        return kFrameCorrupt;

    uint64_t pieceBytes[InterlacedRowSet::kCount] = {};
    size_t pos = kMapOffset + static_cast<size_t>(mapBytes);
    for (int r = 0; r < grid.blocksH; ++r) {
        InterlacedRowInfo& info = rows.info(r % InterlacedRowSet::kCount);
        const int k = r / InterlacedRowSet::kCount;
        const uint8_t* types = typeMap + static_cast<size_t>(r) * grid.blocksW;
        std::memcpy(info.BlockTypes(k), types, static_cast<size_t>(grid.blocksW));

        uint64_t& piece = pieceBytes[r % InterlacedRowSet::kCount];
        if (pos >= size)
            return kFrameCorrupt;
        // Lengths are stored doubled, so the first little-endian byte of a length word is even. An
        // odd byte can therefore only be the empty-row marker, which takes one byte.
        if (src[pos] & 1) {
            if (anyCoded(types, grid.blocksW))
                return kFrameCorrupt;
            info.SetEncodedRowData(k, static_cast<uint32_t>(pos), 0);
            pos += 1;
            continue;
        }
        if (size - pos < 4)
            return kFrameCorrupt;
        // Read as signed so that a word with the top bit set is refused, not halved into a huge
        // length.
        const int32_t word = static_cast<int32_t>(loadLE32(src + pos));
        pos += 4;
        if (word < 0)
            return kFrameCorrupt;
        // A word of 200, for example, gives a 100-byte row, all of which must lie before size.
        const uint32_t length = static_cast<uint32_t>(word / 2);
        if (length > size - pos)
            return kFrameCorrupt;
        // Each piece's rows are summed in 64 bits, so many long rows cannot wrap before the
        // capacity check.
        piece += length;
        if (piece > info.dataCapacity())
            return kFrameCorrupt;
        info.SetEncodedRowData(k, static_cast<uint32_t>(pos), length);
        pos += length;
    }
    return kFrameDecoded;
}

size_t packFrame(InterlacedRowSet& rows, const BlockGrid& grid, uint8_t* typeMap, uint8_t* out)
{
    for (int r = 0; r < grid.blocksH; ++r) {
        InterlacedRowInfo& info = rows.info(r % InterlacedRowSet::kCount);
        std::memcpy(typeMap + static_cast<size_t>(r) * grid.blocksW,
            info.BlockTypes(r / InterlacedRowSet::kCount), static_cast<size_t>(grid.blocksW));
    }
    // The sessions keep every row within its capacity, which keeps the frame
    // within the bound; checked before each write all the same.
    const int64_t bound = requiredFrameBufferSize(grid);
    // The caller writes the four header bytes; the compressed map starts at kMapOffset.
    size_t pos
        = kMapOffset + static_cast<size_t>(compressBlockHeader(out + kMapOffset, typeMap, grid.blocks()));
    bool coded = false;
    for (int r = 0; r < grid.blocksH; ++r) {
        const InterlacedRowInfo& info = rows.info(r % InterlacedRowSet::kCount);
        const int k = r / InterlacedRowSet::kCount;
        const uint32_t length = info.rowSize(k);
        // A row its session left empty takes the single kEmptyRow byte.
        if (length == 0) {
            CODEC_ASSERT(static_cast<int64_t>(pos) < bound);
            out[pos++] = kEmptyRow;
            continue;
        }
        coded = true;
        CODEC_ASSERT(static_cast<int64_t>(pos) + 4 + length <= bound);
        // Doubling keeps the low bit clear, which is how unpackFrame tells a length from
        // kEmptyRow.
        storeLE32(out + pos, 2 * length);
        pos += 4;
        pos += static_cast<size_t>(info.CopyRowTo(out + pos, k));
    }
    // 0 tells the caller that no row holds coded blocks, so it sends the no-change frame; the
    // bytes already written to out go unused.
    return coded ? pos : 0;
}

int64_t requiredFrameBufferSize(int64_t blocksW, int64_t blocksH)
{
    return 404 * blocksW * blocksH + 4 * blocksH + 5032;
}

} // namespace jyv
