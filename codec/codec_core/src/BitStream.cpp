#include "BitStream.h"

namespace jyv {

void BitStreamReader::refillTail()
{
    while (count <= 56) {
        const uint64_t byte = loaded < size ? start[loaded] : 0;
        bits |= byte << count;
        count += 8;
        ++loaded;
    }
}

} // namespace jyv
