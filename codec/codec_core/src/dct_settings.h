#pragma once

#include <cstdint>
#include <memory>

namespace jyv {

// Quantisation levels that have transform settings and code tables. A frame
// carries its levels in bytes, so a decoder must refuse any other value.
constexpr int kMinQuantization = 2;
constexpr int kMaxQuantization = 14;

constexpr bool isCodedQuantization(int level)
{
    return level >= kMinQuantization && level <= kMaxQuantization;
}

// Multipliers of one quantisation level L, derived from three forward base
// values a, b, c and three inverse base values d, e, f. The portable routines
// read the 32-bit multipliers, the vector routines the 16-bit lanes.
struct alignas(16) JyvDCT4x4Settings {
    int16_t fwdBaseAB[8]; // {a, a, b, b, a, a, b, b}
    int16_t fwdBaseBC[8]; // {b, b, c, c, b, b, c, c}
    int16_t invBaseDE[8]; // {d, e} repeated
    int16_t invBaseEF[8]; // {e, f} repeated
    int16_t fwdMulAB[8]; // {4a, 4b} repeated
    int16_t fwdMulBC[8]; // {4b, 4c} repeated
    int16_t invMulDE[8]; // {4d, 4e} repeated
    int16_t invMulEF[8]; // {4e, 4f} repeated
    int32_t qEven, qMixed, qOdd; // forward: 4a, 4b, 4c by coefficient class
    int32_t dqEven, dqMixed, dqOdd; // inverse: 4d, 4e, 4f
    int32_t quantization; // the level L as asked for
};

// The record of level L. Defined for every int: a frame's level byte can be
// anything, and the player makes a record of level 0 that it never codes with.
// The arithmetic uses L limited to 1..255; `quantization` keeps L itself. Only
// levels 2..14 code planes, and only their multipliers fit the 16-bit lanes.
JyvDCT4x4Settings makeJyvDCT4x4Settings(int level);

// The same record on the heap, 16-byte aligned; null when memory is exhausted.
JyvDCT4x4Settings* createJyvDCT4x4Settings(int level);
void deleteJyvDCT4x4Settings(JyvDCT4x4Settings* settings);

struct JyvDCT4x4SettingsDeleter {
    void operator()(JyvDCT4x4Settings* s) const { deleteJyvDCT4x4Settings(s); }
};
using JyvDCT4x4SettingsPtr = std::unique_ptr<JyvDCT4x4Settings, JyvDCT4x4SettingsDeleter>;

} // namespace jyv
