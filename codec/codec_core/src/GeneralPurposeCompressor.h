// A byte-block coder: compress and decompress each return the number of bytes
// written to out, which never exceeds outCapacity; -1 when the input does not
// fit or is malformed.
#pragma once

#include <cstdint>

namespace jyv {

class GeneralPurposeCompressor {
public:
    virtual ~GeneralPurposeCompressor() = default;
    virtual int compress(const uint8_t* in, int inLength, uint8_t* out, int outCapacity) = 0;
    virtual int decompress(const uint8_t* in, int inLength, uint8_t* out, int outCapacity) = 0;
};

} // namespace jyv
