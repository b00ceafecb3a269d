/*
 * Builds the per-level multipliers of the 4x4 transform. makeJyvDCT4x4Settings derives forward
 * values a, b, c and inverse values d, e, f from the clamped level and stores four times each as
 * 32-bit multipliers. fillPairs and fillDoublePairs spread the base values and the multipliers
 * into 16-bit lane patterns. createJyvDCT4x4Settings copies the record onto the heap, and
 * deleteJyvDCT4x4Settings frees it.
 */
#include "dct_settings.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace jyv {

namespace {

void fillPairs(int16_t (&lanes)[8], int32_t first, int32_t second)
{
    for (int i = 0; i < 8; i += 2) {
        lanes[i] = static_cast<int16_t>(first);
        lanes[i + 1] = static_cast<int16_t>(second);
    }
}

void fillDoublePairs(int16_t (&lanes)[8], int32_t first, int32_t second)
{
    for (int i = 0; i < 8; i += 4) {
        lanes[i] = lanes[i + 1] = static_cast<int16_t>(first);
        lanes[i + 2] = lanes[i + 3] = static_cast<int16_t>(second);
    }
}

// Rounds halves toward positive infinity: 2.5 gives 3, and -2.5 gives -2.
int32_t roundHalfUp(double x) { return static_cast<int32_t>(std::floor(x + 0.5)); }

} // namespace

JyvDCT4x4Settings makeJyvDCT4x4Settings(int level)
{
    // A level outside 1..255 cannot come from a frame; limiting it keeps the
    // arithmetic finite (level 0 would divide by zero) and within int32.
    const int L = std::clamp(level, 1, 255);
    const double x = 0.5 / L;
    // The halving after rounding truncates toward zero. At L = 2, x = 0.25 and 16384 * 0.25 =
    // 4096, so a = 2048 and qEven = 8192.
    const int32_t a = roundHalfUp(16384 * x) / 2;
    const int32_t b = roundHalfUp(4302.649191947388 * x) / 2; // 16384 * sqrt(2/29)
    const int32_t c = roundHalfUp(1129.9310344827584 * x) / 2; // 32768 / 29
    const double y = 2.0 * L;
    // The inverse values grow with L. At L = 2, y = 4, so d = round(655.36) = 655.
    const int32_t d = roundHalfUp(163.84000000000003 * y);
    const int32_t e = roundHalfUp(215.13245959736943 * y); // 163.84 * sqrt(50/29)
    const int32_t f = roundHalfUp(282.4827586206896 * y); // 163.84 * 50 / 29

    JyvDCT4x4Settings s{};
    s.qEven = 4 * a;
    s.qMixed = 4 * b;
    s.qOdd = 4 * c;
    s.dqEven = 4 * d;
    s.dqMixed = 4 * e;
    s.dqOdd = 4 * f;
    s.quantization = level;
    // Lanes of levels above 14 do not fit 16 bits; no coder uses them.
    fillDoublePairs(s.fwdBaseAB, a, b);
    fillDoublePairs(s.fwdBaseBC, b, c);
    fillPairs(s.invBaseDE, d, e);
    fillPairs(s.invBaseEF, e, f);
    fillPairs(s.fwdMulAB, 4 * a, 4 * b);
    fillPairs(s.fwdMulBC, 4 * b, 4 * c);
    fillPairs(s.invMulDE, 4 * d, 4 * e);
    fillPairs(s.invMulEF, 4 * e, 4 * f);
    return s;
}

JyvDCT4x4Settings* createJyvDCT4x4Settings(int level)
{
    // The nothrow new returns null instead of throwing, and that null becomes the result.
    JyvDCT4x4Settings* s = new (std::nothrow) JyvDCT4x4Settings;
    if (s != nullptr)
        *s = makeJyvDCT4x4Settings(level);
    return s;
}

void deleteJyvDCT4x4Settings(JyvDCT4x4Settings* settings) { delete settings; }

} // namespace jyv
