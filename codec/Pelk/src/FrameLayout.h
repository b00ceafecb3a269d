// The byte layout of a "jyv2" frame:
//   byte 0 version (1), byte 1 level of type-1 blocks, byte 2 level of type-2
//   blocks, byte 3 keyframe flag, then the block-type map (a uint32 count and
//   that many run bytes), then one entry per block row: the byte 0x01 for a
//   row without coded blocks, else a uint32 holding twice the row's byte
//   length followed by those bytes.
// A frame of one byte or none means that nothing changed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BlockGrid.h"

namespace jyv {

class InterlacedRowSet;

constexpr uint8_t kFrameVersion = 1;
constexpr uint8_t kNoChange = 0x00;
constexpr uint8_t kEmptyRow = 0x01;
constexpr size_t kMapOffset = 4;

// Results of decoding a frame.
enum FrameResult { kFrameDecoded = 0, kFrameCorrupt = 1, kFrameBadVersion = 2 };

// Checks a frame of more than one byte and hands it to the pieces: the block
// types go to typeMap and to each piece's row infos, and each row is recorded
// in its piece where its bytes lie in the frame. The version is tested first;
// then the header, the map, the levels that coded blocks use (2..14), and each
// row against the frame's end and the room its piece would have for it (a
// piece's rows may add up to its capacity, as the encoder's do). A row marked
// empty must hold no coded block. Returns kFrameDecoded with the two levels,
// or the failure's result; nothing is read outside src[0, size).
FrameResult unpackFrame(const uint8_t* src, size_t size, const BlockGrid& grid, uint8_t* typeMap,
    InterlacedRowSet& rows, int* levelHi, int* levelLo);

// Gathers the pieces' block types into typeMap and writes the map and rows
// after the 4 header bytes at out. Returns the frame's size, or 0 when no row
// holds coded blocks. out must hold requiredFrameBufferSize(grid) bytes.
size_t packFrame(InterlacedRowSet& rows, const BlockGrid& grid, uint8_t* typeMap, uint8_t* out);

// The largest frame of a grid: 404 bytes per block, 4 per block row and 5032.
int64_t requiredFrameBufferSize(int64_t blocksW, int64_t blocksH);
inline int64_t requiredFrameBufferSize(const BlockGrid& grid)
{
    return requiredFrameBufferSize(grid.blocksW, grid.blocksH);
}

} // namespace jyv
