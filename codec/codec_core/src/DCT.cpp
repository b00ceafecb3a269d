#include "DCT.h"

#include <algorithm>
#include <cstring>

namespace jyv {

const int kForwardBasis[4][4] = {{1, 1, 1, 1}, {5, 2, -2, -5}, {1, -1, -1, 1}, {2, -5, 5, -2}};
const int kInverseBasis[4][4] = {{5, 5, 5, 5}, {5, 2, -2, -5}, {5, -5, -5, 5}, {2, -5, 5, -2}};
const uint8_t kZigzag[15] = {4, 1, 2, 5, 8, 12, 9, 6, 3, 7, 10, 13, 14, 11, 15};

namespace {

int32_t forwardMultiplier(const JyvDCT4x4Settings& s, int h, int v)
{
    const int odd = (h & 1) + (v & 1);
    return odd == 0 ? s.qEven : odd == 1 ? s.qMixed : s.qOdd;
}

int32_t inverseMultiplier(const JyvDCT4x4Settings& s, int h, int v)
{
    const int odd = (h & 1) + (v & 1);
    return odd == 0 ? s.dqEven : odd == 1 ? s.dqMixed : s.dqOdd;
}

uint8_t limitToByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

} // namespace

void dct_8s_32s_C(const uint8_t* src, int32_t (*coef)[4], const JyvDCT4x4Settings& settings)
{
    // Through the vertical basis first (t[v][c]), then across the columns.
    int32_t t[4][4];
    for (int v = 0; v < 4; ++v)
        for (int c = 0; c < 4; ++c) {
            int32_t sum = 0;
            for (int r = 0; r < 4; ++r)
                sum += kForwardBasis[v][r] * src[16 * r + c];
            t[v][c] = sum;
        }
    for (int h = 0; h < 4; ++h)
        for (int v = 0; v < 4; ++v) {
            int32_t s = 0;
            for (int c = 0; c < 4; ++c)
                s += kForwardBasis[h][c] * t[v][c];
            coef[h][v] = sar(s * forwardMultiplier(settings, h, v) + 65536, 17);
        }
}

namespace {

// One sub-block into dst, rows 16 bytes apart.
void inverseSubBlock(uint8_t* dst, const int32_t (*coef)[4], const JyvDCT4x4Settings& settings)
{
    int32_t dq[4][4];
    bool acZero = true;
    for (int h = 0; h < 4; ++h)
        for (int v = 0; v < 4; ++v) {
            dq[h][v] = sar(coef[h][v] * 128 * inverseMultiplier(settings, h, v) + 65536, 17);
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
        for (int r = 0; r < 4; ++r) {
            int32_t sum = 0;
            for (int v = 0; v < 4; ++v)
                sum += kInverseBasis[v][r] * dq[h][v];
            u[h][r] = sum;
        }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            int32_t t = 0;
            for (int h = 0; h < 4; ++h)
                t += kInverseBasis[h][c] * u[h][r];
            dst[16 * r + c] = limitToByte(sar(t + 32, 6));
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
