#include "H261LikeEncoding.h"

#include "HuffmanCodec.h"
#include "PlaneCode.h"

#include <cstring>

namespace jyv {

namespace {

void writeRawPlane(const Plane16x8& plane, BitStreamWriter& out)
{
    out.appendBits(1, 2); // the bits 1, 0
    const uint8_t* bytes = plane.px[0];
    for (int i = 0; i < 32; ++i)
        out.appendBits(loadLE32(bytes + 4 * i), 32);
}

void writeFlatPlane(const Plane16x8& plane, BitStreamWriter& out)
{
    unsigned sum = 0;
    for (const auto& row : plane.px)
        for (uint8_t v : row)
            sum += v;
    out.appendBits(3, 2); // the bits 1, 1
    out.appendBits((sum + 64) >> 7, 8);
}

int8_t toSigned8(int v)
{
    const int b = v & 0xFF;
    return static_cast<int8_t>(b >= 128 ? b - 256 : b);
}

// The set bits of a sub-block's 15-bit coefficient mask. The compiler's
// builtin is a library call wherever the build may not assume a population
// count instruction (the x86-64 baseline among them), once per sub-block.
constexpr int countSetBits(unsigned mask)
{
    mask = mask - ((mask >> 1) & 0x5555u);
    mask = (mask & 0x3333u) + ((mask >> 2) & 0x3333u);
    mask = (mask + (mask >> 4)) & 0x0F0Fu;
    return static_cast<int>((mask + (mask >> 8)) & 0x1Fu);
}
static_assert(
    countSetBits(0) == 0 && countSetBits(0x7FFF) == 15 && countSetBits(0x4A31) == 6, "countSetBits");

// Writes the transform code of the plane's coefficients, abandoning it (false)
// as soon as it passes `limit`. Checked after each sub-block's DC and count
// and after each pair, the attempt never passes the limit by more than 22 bits
// (kMaxPlaneAttemptBits). `flat` tells whether every sub-block repeated the
// first one's DC without any AC coefficient.
bool writeTransformCode(
    const PlaneCoefficients& coefficients, int level, size_t limit, BitStreamWriter& out, bool& flat)
{
    const NumCoefsCodec& counts = *numCoefsCodec(level);
    const ACPairCodec& pairs = *acPairCodec(level);
    out.appendBits(0, 1);
    flat = true;
    int previousDC = 0;
    for (int k = 0; k < 8; ++k) {
        const int16_t* zz = coefficients.zz[k];
        const int dc = zz[0] & 0xFF;
        if (k == 0) {
            out.appendBits(static_cast<uint32_t>(dc), 8);
        } else {
            const int difference = (dc - previousDC) & 0xFF;
            g_deltaDCQ2.encode(out, static_cast<uint32_t>(difference));
            flat = flat && difference == 0;
        }
        previousDC = dc;
        unsigned mask = coefficients.nonzero[k];
        counts.encode(out, static_cast<uint32_t>(countSetBits(mask)));
        flat = flat && mask == 0;
        if (out.bitPosition() > limit)
            return false;
        int previous = -1;
        while (mask != 0) {
            const int p = __builtin_ctz(mask);
            mask &= mask - 1;
            pairs.encode(out, acPairSymbol(p - previous - 1, zz[1 + p]));
            previous = p;
            if (out.bitPosition() > limit)
                return false;
        }
    }
    return true;
}

} // namespace

void encodePlaneCode(
    const Plane16x8& plane, const JyvDCT4x4Settings& settings, BitStreamWriter& out, PlaneForwardFn forward)
{
    CODEC_ASSERT(isCodedQuantization(settings.quantization));
    PlaneCoefficients coefficients;
    forward(plane, settings, coefficients);
    // The transform code is tried first and replaced where another mode
    // applies: flat planes never come near the raw threshold.
    const size_t start = out.bitPosition();
    bool flat = false;
    if (!writeTransformCode(coefficients, settings.quantization, start + kMaxTransformPlaneBits, out, flat)) {
        out.rewind(start);
        writeRawPlane(plane, out);
    } else if (flat) {
        out.rewind(start);
        writeFlatPlane(plane, out);
    }
}

bool decodePlaneCode(
    BitStreamReader& in, const JyvDCT4x4Settings& settings, Plane16x8& plane, ZigInverseFn inverse)
{
    if (!isCodedQuantization(settings.quantization))
        return false;
    const NumCoefsCodec& counts = *numCoefsCodec(settings.quantization);
    const ACPairCodec& pairs = *acPairCodec(settings.quantization);

    if (in.readBits(1) != 0) {
        if (in.readBits(1) != 0) {
            std::memset(plane.px, static_cast<int>(in.readBits(8)), sizeof plane.px);
        } else {
            uint8_t* bytes = plane.px[0];
            for (int i = 0; i < 32; ++i)
                storeLE32(bytes + 4 * i, in.readBits32());
        }
        return !in.overrun();
    }

    int dc = 0;
    for (int half = 0; half < 2; ++half) {
        ZigRecords zig{};
        for (int j = 0; j < 4; ++j) {
            if (half == 0 && j == 0) {
                dc = static_cast<int>(in.readBits(8));
            } else {
                const int difference = g_deltaDCQ2.decode(in);
                if (difference < 0)
                    return false;
                dc = (dc + difference) & 0xFF;
            }
            int8_t* rec = zig.rec[j];
            rec[0] = static_cast<int8_t>(dc - 128);
            const int n = counts.decode(in);
            if (n < 0 || n > 15)
                return false;
            int p = 0;
            for (int i = 0; i < n; ++i) {
                const int symbol = pairs.decode(in);
                if (symbol < 0)
                    return false;
                p += symbol & 15;
                if (p > 14)
                    return false; // the run passes the last coefficient
                rec[1 + p] = toSigned8(symbol >> 4);
                ++p;
            }
        }
        inverse(plane.px[4 * half], zig, settings);
    }
    return !in.overrun();
}

namespace {

void forwardPlane_C(
    const Plane16x8& plane, const JyvDCT4x4Settings& settings, PlaneCoefficients& coefficients)
{
    for (int k = 0; k < 8; ++k) {
        int32_t coef[4][4];
        dct_8s_32s_C(&plane.px[4 * (k / 4)][4 * (k % 4)], coef, settings);
        int16_t* zz = coefficients.zz[k];
        zz[0] = static_cast<int16_t>(coef[0][0]);
        unsigned mask = 0;
        for (int p = 0; p < 15; ++p) {
            const int32_t v = coef[kZigzag[p] >> 2][kZigzag[p] & 3];
            zz[1 + p] = static_cast<int16_t>(v);
            mask |= (v != 0 ? 1u : 0u) << p;
        }
        coefficients.nonzero[k] = static_cast<uint16_t>(mask);
    }
}

} // namespace

void h261_compress_16x8_block_C(
    const Plane16x8& plane, const JyvDCT4x4Settings& settings, BitStreamWriter& out)
{
    encodePlaneCode(plane, settings, out, forwardPlane_C);
}

bool h261_decompress_16x8_block_C(BitStreamReader& in, const JyvDCT4x4Settings& settings, Plane16x8& plane)
{
    return decodePlaneCode(in, settings, plane, idct_4x_16s_8s_zig_C);
}

PlaneCoder planeCoderFor(SimdLevel level)
{
#if JYV_X86_VARIANTS
    if (level == SimdLevel::SSSE3)
        return {h261_compress_16x8_block_SSSE3, h261_decompress_16x8_block_SSSE3};
    if (level == SimdLevel::SSE2)
        return {h261_compress_16x8_block_SSE2, h261_decompress_16x8_block_SSE2};
#else
    (void)level;
#endif
    return {h261_compress_16x8_block_C, h261_decompress_16x8_block_C};
}

} // namespace jyv
