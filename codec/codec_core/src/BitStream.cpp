/*
 * Packs up to eight bytes from `from` little-endian, leaving bytes past `size` zero.
 */
#include "BitStream.h"

namespace jyv {

uint64_t BitStreamReader::tailBytes(const uint8_t* start, size_t size, size_t from)
{
    uint64_t v = 0;
    for (size_t i = 0; i < 8 && from + i < size; ++i)
        v |= static_cast<uint64_t>(start[from + i]) << (8 * i);
    return v;
}

} // namespace jyv
