#include "DCT.h"

#include <algorithm>
#include <cstring>

namespace jyv {

const uint8_t kZigzag[15] = {4, 1, 2, 5, 8, 12, 9, 6, 3, 7, 10, 13, 14, 11, 15};

namespace {

uint8_t limitToByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// y[k] = sum over j of Bk[j] * x[j], B the forward basis rows, as butterflies.
inline void forwardBasis(const int32_t x[4], int32_t y[4])
{
    const int32_t s03 = x[0] + x[3], d03 = x[0] - x[3];
    const int32_t s12 = x[1] + x[2], d12 = x[1] - x[2];
    y[0] = s03 + s12;
    y[1] = 5 * d03 + 2 * d12;
    y[2] = s03 - s12;
    y[3] = 2 * d03 - 5 * d12;
}

// y[j] = sum over k of Ik[j] * x[k], I the inverse basis rows, as butterflies.
inline void inverseBasis(const int32_t x[4], int32_t y[4])
{
    const int32_t e0 = 5 * (x[0] + x[2]), e1 = 5 * (x[0] - x[2]);
    const int32_t o0 = 5 * x[1] + 2 * x[3], o1 = 2 * x[1] - 5 * x[3];
    y[0] = e0 + o0;
    y[1] = e1 + o1;
    y[2] = e1 - o1;
    y[3] = e0 - o0;
}

} // namespace

void dct_8s_32s_C(const uint8_t* src, int32_t (*coef)[4], const JyvDCT4x4Settings& settings)
{
    // Through the vertical basis first (t[c][v]), then across the columns.
    int32_t t[4][4];
    for (int c = 0; c < 4; ++c) {
        const int32_t column[4] = {src[c], src[16 + c], src[32 + c], src[48 + c]};
        forwardBasis(column, t[c]);
    }
    // The class multipliers: even h and v, mixed, odd h and v.
    const int32_t byParity[2][2] = {{settings.qEven, settings.qMixed}, {settings.qMixed, settings.qOdd}};
    for (int v = 0; v < 4; ++v) {
        const int32_t row[4] = {t[0][v], t[1][v], t[2][v], t[3][v]};
        int32_t s[4];
        forwardBasis(row, s);
        for (int h = 0; h < 4; ++h)
            coef[h][v] = sar(s[h] * byParity[h & 1][v & 1] + 65536, 17);
    }
}

namespace {

// One sub-block into dst, rows 16 bytes apart.
void inverseSubBlock(uint8_t* dst, const int32_t (*coef)[4], const JyvDCT4x4Settings& settings)
{
    // The class multipliers: even h and v, mixed, odd h and v.
    const int32_t byParity[2][2] = {{settings.dqEven, settings.dqMixed}, {settings.dqMixed, settings.dqOdd}};
    int32_t dq[4][4];
    bool acZero = true;
    for (int h = 0; h < 4; ++h)
        for (int v = 0; v < 4; ++v) {
            dq[h][v] = sar(coef[h][v] * 128 * byParity[h & 1][v & 1] + 65536, 17);
            if ((h | v) != 0 && coef[h][v] != 0)
                acZero = false;
        }
    if (acZero) {
        // Only the DC: every sample is 25 * dq[0][0] rounded.
        const uint8_t value = limitToByte(sar(25 * dq[0][0] + 32, 6));
        for (int r = 0; r < 4; ++r)
            std::memset(dst + 16 * r, value, 4);
        return;
    }
    // Through the vertical basis first (u[h][r]), then across the columns.
    int32_t u[4][4];
    for (int h = 0; h < 4; ++h)
        inverseBasis(dq[h], u[h]);
    for (int r = 0; r < 4; ++r) {
        const int32_t column[4] = {u[0][r], u[1][r], u[2][r], u[3][r]};
        int32_t t[4];
        inverseBasis(column, t);
        for (int c = 0; c < 4; ++c)
            dst[16 * r + c] = limitToByte(sar(t[c] + 32, 6));
    }
}

} // namespace

void idct_4x_16s_16s_C(uint8_t* dst, const int32_t (*coef)[4], const JyvDCT4x4Settings& settings)
{
    inverseSubBlock(dst, coef, settings);
}

void idct_4x_16s_8s_zig_C(uint8_t* dst, const ZigRecords& zig, const JyvDCT4x4Settings& settings)
{
    for (int k = 0; k < 4; ++k) {
        int32_t coef[4][4] = {};
        const int8_t* rec = zig.rec[k];
        coef[0][0] = rec[0] + 128;
        for (int p = 0; p < 15; ++p)
            coef[kZigzag[p] >> 2][kZigzag[p] & 3] = rec[p + 1];
        inverseSubBlock(dst + 4 * k, coef, settings);
    }
    for (int i = 0; i < 64; ++i)
        dst[i] = std::clamp<uint8_t>(dst[i], 16, 239);
}

} // namespace jyv
