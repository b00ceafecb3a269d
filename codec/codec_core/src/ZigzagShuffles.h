#pragma once

// Byte shuffles from the two natural-order halves of a sub-block's
// coefficients (h * 4 + v: 0..7 and 8..15, 16-bit lanes) to the DC followed
// by the AC coefficients in zigzag order; 0x80 yields zero. Data only, for
// the SSSE3 and AVX2 forward transforms.

#include <cstdint>

namespace jyv {
namespace zigzag_shuffles {

alignas(16) constexpr uint8_t kFirstFromLow[16]
    = {0, 1, 8, 9, 2, 3, 4, 5, 10, 11, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
alignas(16) constexpr uint8_t kFirstFromHigh[16]
    = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 1, 8, 9, 2, 3};
alignas(16) constexpr uint8_t kSecondFromLow[16]
    = {12, 13, 6, 7, 14, 15, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
alignas(16) constexpr uint8_t kSecondFromHigh[16]
    = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 4, 5, 10, 11, 12, 13, 6, 7, 14, 15};

} // namespace zigzag_shuffles
} // namespace jyv
