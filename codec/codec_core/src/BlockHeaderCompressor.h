// The block-type map of a "jyv2" frame: the types (0..3) of the blocks in
// raster order as runs, one byte each: bits 0-5 the run length (1..63), bits
// 6-7 the type. Runs cross block-row ends but never the end of the grid. A
// map is a little-endian uint32 N followed by N run bytes.
#pragma once

#include <cstdint>

#include "GeneralPurposeCompressor.h"

namespace jyv {

// Longest run one map byte holds.
constexpr int kMaxBlockTypeRun = 63;

class BlockHeaderCompressor : public GeneralPurposeCompressor {
public:
    // Types to run bytes; -1 when out cannot hold them.
    int compress(const uint8_t* types, int n, uint8_t* runs, int runCapacity) override;
    // Run bytes to types: the entries written, or -1 when a run would pass
    // typeCapacity.
    int decompress(const uint8_t* runs, int runCount, uint8_t* types, int typeCapacity) override;
    // Run bytes to exactly n types: n, or -1 when the runs overflow or fall
    // short of n entries. A run that would pass entry n writes nothing; runs of
    // length 0 are accepted and write nothing.
    virtual int decompressSafe(const uint8_t* runs, int runCount, uint8_t* types, int n);
};

// Writes the map of the n types at out (count word, then run bytes) and
// returns the bytes written, N + 4. out must hold n + 4 bytes.
int compressBlockHeader(uint8_t* out, const uint8_t* types, int n);

// Reads the map at in, whose count word must be at most maxRunBytes (compared
// unsigned) and whose runs must fill exactly the n entries of types. Returns
// the bytes read, N + 4, or -1. The caller guarantees that in holds 4 bytes
// and the N run bytes the count promises.
int decompressBlockHeaderSafe(const uint8_t* in, int maxRunBytes, uint8_t* types, int n);

} // namespace jyv
