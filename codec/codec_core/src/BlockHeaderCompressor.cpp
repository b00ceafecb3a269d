#include "BlockHeaderCompressor.h"

#include "ByteOrder.h"

#include <cstring>

namespace jyv {

namespace {

// Writes the runs of the n types at runs and returns their count; stops with
// -1 before writing past runCapacity bytes.
int writeRuns(const uint8_t* types, int n, uint8_t* runs, int runCapacity)
{
    int count = 0;
    for (int i = 0; i < n;) {
        const uint8_t type = types[i];
        int length = 1;
        while (i + length < n && length < kMaxBlockTypeRun && types[i + length] == type)
            ++length;
        if (count == runCapacity)
            return -1;
        runs[count++] = static_cast<uint8_t>(type * 64 + length);
        i += length;
    }
    return count;
}

// Expands the runs into types; the number of entries filled, or -1 (writing
// nothing of the offending run) when a run would pass typeCapacity.
int expandRuns(const uint8_t* runs, int runCount, uint8_t* types, int typeCapacity)
{
    int filled = 0;
    for (int i = 0; i < runCount; ++i) {
        const int length = runs[i] & 63;
        if (length > typeCapacity - filled)
            return -1;
        std::memset(types + filled, runs[i] >> 6, static_cast<size_t>(length));
        filled += length;
    }
    return filled;
}

} // namespace

int BlockHeaderCompressor::compress(const uint8_t* types, int n, uint8_t* runs, int runCapacity)
{
    return writeRuns(types, n, runs, runCapacity);
}

int BlockHeaderCompressor::decompress(const uint8_t* runs, int runCount, uint8_t* types, int typeCapacity)
{
    return expandRuns(runs, runCount, types, typeCapacity);
}

int BlockHeaderCompressor::decompressSafe(const uint8_t* runs, int runCount, uint8_t* types, int n)
{
    return expandRuns(runs, runCount, types, n) == n ? n : -1;
}

int compressBlockHeader(uint8_t* out, const uint8_t* types, int n)
{
    const int runCount = writeRuns(types, n, out + 4, n > 0 ? n : 0);
    storeLE32(out, static_cast<uint32_t>(runCount));
    return runCount + 4;
}

int decompressBlockHeaderSafe(const uint8_t* in, int maxRunBytes, uint8_t* types, int n)
{
    const uint32_t runCount = loadLE32(in);
    if (maxRunBytes < 0 || runCount > static_cast<uint32_t>(maxRunBytes))
        return -1;
    BlockHeaderCompressor runs;
    if (runs.decompressSafe(in + 4, static_cast<int>(runCount), types, n) < 0)
        return -1;
    return static_cast<int>(runCount) + 4;
}

} // namespace jyv
