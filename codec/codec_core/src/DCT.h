#pragma once

#include "dct_settings.h"

#include <cstdint>

namespace jyv {

// The 4x4 integer transform with the quantiser folded into its scaling.
// A sub-block is x[r][c] (row r, column c) of a plane whose rows are 16 bytes
// apart; its coefficients are coef[h][v], h the horizontal frequency (across
// the columns) and v the vertical one (across the rows). A coefficient's class
// (even, mixed, odd) follows the parities of h and v.

// Forward basis rows B0..B3: (1 1 1 1), (5 2 -2 -5), (1 -1 -1 1), (2 -5 5 -2).
// Inverse basis rows I0..I3: (5 5 5 5), (5 2 -2 -5), (5 -5 -5 5), (2 -5 5 -2).

// Zigzag order of the 15 AC coefficients: position p holds coefficient
// h * 4 + v = kZigzag[p].
extern const uint8_t kZigzag[15];

// Arithmetic shift right: floor(x / 2^n), also for negative x.
constexpr int32_t sar(int32_t x, int n) { return x >= 0 ? x >> n : ~(~x >> n); }

// Forward transform with quantisation of the sub-block whose top-left sample
// is src[0] (rows 16 bytes apart):
// coef[h][v] = (s * m + 65536) >> 17, s the basis sum and m the class
// multiplier. Levels 2..14 give a DC of 0..255 and ACs within -127..128.
void dct_8s_32s_C(const uint8_t* src, int32_t (*coef)[4], const JyvDCT4x4Settings& settings);

// Dequantisation and inverse transform of one sub-block into dst (rows 16
// bytes apart), each sample limited to 0..255. Exact for levels 2..14.
void idct_4x_16s_16s_C(uint8_t* dst, const int32_t (*coef)[4], const JyvDCT4x4Settings& settings);

// A zigzag record of one sub-block: byte 0 the DC minus 128, bytes 1..15 the
// AC coefficients at zigzag positions 0..14, all signed.
struct alignas(16) ZigRecords {
    int8_t rec[4][16];
};

// Rebuilds four sub-blocks side by side from their zigzag records into the
// 16x4 area at dst (rows 16 bytes apart): sub-block k into columns 4k..4k+3.
// Every sample is then clamped to 16..239.
void idct_4x_16s_8s_zig_C(uint8_t* dst, const ZigRecords& zig, const JyvDCT4x4Settings& settings);

} // namespace jyv
