#include "BitStream.h"

namespace jyv {

uint64_t BitStreamReader::tailWindow(size_t byte) const
{
    uint64_t v = 0;
    for (size_t i = 0; i < 8 && byte + i < size; ++i)
        v |= static_cast<uint64_t>(start[byte + i]) << (8 * i);
    return v;
}

} // namespace jyv
