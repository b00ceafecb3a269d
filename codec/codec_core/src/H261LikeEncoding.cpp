#include "H261LikeEncoding.h"

#include "HuffmanCodec.h"
#include "PlaneCode.h"
#include "PlaneDecodeTables.h"
#include "Unroll.h"

#include <cstring>

namespace jyv {

namespace {

// The writers below work on a copy of the caller's writer, which the compiler
// keeps in registers, and hand it back at the end. The plane coder has made
// room for the longest plane attempt, and its codes come from tables checked
// when they were built, so they append without further checks.

void writeRawPlane(const Plane16x8& plane, BitStreamWriter& stream)
{
    BitStreamWriter out = stream;
    out.appendUnchecked(1, 2); // the bits 1, 0
    const uint8_t* bytes = plane.px[0];
    for (int i = 0; i < 32; ++i)
        out.appendUnchecked(loadLE32(bytes + 4 * i), 32);
    stream = out;
}

void writeFlatPlane(const PlaneCoefficients& coefficients, BitStreamWriter& out)
{
    // The bits 1, 1, then the rounded mean of the samples.
    out.appendUnchecked(3 | ((coefficients.sampleSum + 64) >> 7) << 2, 10);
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

// Whether the plane takes the flat mode: every sub-block has the first one's
// DC (modulo 256, as the differences are coded) and no AC coefficient.
bool isFlat(const PlaneCoefficients& coefficients)
{
    const unsigned dc = static_cast<unsigned>(coefficients.zz[0][0]);
    unsigned any = 0;
    JYV_UNROLL
    for (int k = 0; k < 8; ++k)
        any |= coefficients.nonzero[k] | ((static_cast<unsigned>(coefficients.zz[k][0]) ^ dc) & 0xFF);
    return any == 0;
}

// Writes the transform code of the plane's coefficients, abandoning it (false)
// once it passes `limit`. Checked after each sub-block, the attempt passes the
// limit by at most one sub-block's code (kMaxPlaneAttemptBits).
bool writeTransformCode(
    const PlaneCoefficients& coefficients, int level, size_t limit, BitStreamWriter& stream)
{
    const uint32_t* dcCodes = g_deltaDCQ2.codeWords;
    const uint32_t* countCodes = numCoefsCodec(level)->codeWords;
    const uint32_t* pairCodes = acPairCodec(level)->codeWords;
    BitStreamWriter out = stream;
    uint32_t previousDC = 0;
    bool withinLimit = true;
    for (int k = 0; k < 8; ++k) {
        const int16_t* zz = coefficients.zz[k];
        const uint32_t dc = static_cast<uint32_t>(zz[0]) & 0xFF;
        unsigned mask = coefficients.nonzero[k];
        // The DC (after the mode bit 0 for the first sub-block, else as the
        // code of its difference) and the count go in one append of at most
        // 22 bits.
        uint32_t head = dc << 1;
        uint32_t headLength = 9;
        if (k != 0) {
            const uint32_t word = dcCodes[(dc - previousDC) & 0xFF];
            head = codeOfWord(word);
            headLength = lengthOfWord(word);
        }
        previousDC = dc;
        const uint32_t count = countCodes[countSetBits(mask)];
        out.appendUnchecked(head | codeOfWord(count) << headLength, headLength + lengthOfWord(count));
        int previous = -1;
        while (mask != 0) {
            const int p = __builtin_ctz(mask);
            mask &= mask - 1;
            const uint32_t word = pairCodes[acPairSymbol(p - previous - 1, zz[1 + p])];
            out.appendUnchecked(codeOfWord(word), lengthOfWord(word));
            previous = p;
        }
        if (out.bitPosition() > limit) {
            withinLimit = false;
            break;
        }
    }
    stream = out;
    return withinLimit;
}

// Appends the codes of `count` planes. The writer is copied into registers
// for them and handed back at the end.
void encodePlanes(const Plane16x8* const planes[], int count, const JyvDCT4x4Settings& settings,
    BitStreamWriter& stream, PlaneForwardFn forward)
{
    CODEC_ASSERT(isCodedQuantization(settings.quantization));
    BitStreamWriter out = stream;
    for (int i = 0; i < count; ++i) {
        const Plane16x8& plane = *planes[i];
        CODEC_ASSERT(out.hasRoomFor(kMaxPlaneAttemptBits));
        PlaneCoefficients coefficients;
        forward(plane, settings, coefficients);
        if (isFlat(coefficients)) {
            writeFlatPlane(coefficients, out);
            continue;
        }
        // The transform code is tried and replaced by the raw mode when it
        // comes out too long.
        const BitStreamWriter start = out;
        if (!writeTransformCode(
                coefficients, settings.quantization, start.bitPosition() + kMaxTransformPlaneBits, out)) {
            out = start;
            writeRawPlane(plane, out);
        }
    }
    stream = out;
}

// Sets a plane to one value without a call to the C library.
inline void fillPlane(Plane16x8& plane, uint32_t value)
{
    const uint64_t bytes = value * 0x0101010101010101ull;
    for (int row = 0; row < 8; ++row) {
        std::memcpy(plane.px[row], &bytes, 8);
        std::memcpy(plane.px[row] + 8, &bytes, 8);
    }
}

// Reads the codes of `count` planes, the reader copied into registers for
// them: kDamaged for a level outside 2..14, a run past the last coefficient or
// bits consumed past the end of the data (the plane that failed is not
// rebuilt: its coefficients may be anything), kFlat when every plane took the
// flat mode.
BlockDecode decodePlanes(BitStreamReader& stream, const JyvDCT4x4Settings& settings,
    Plane16x8* const planes[], int count, PlaneInverseFn inverse)
{
    if (!isCodedQuantization(settings.quantization))
        return BlockDecode::kDamaged;
    int flat = 0;
    const NumCoefsCodec& counts = *numCoefsCodec(settings.quantization);
    const PlaneDecodeTables& tables = *planeDecodeTables(settings.quantization);
    constexpr uint32_t kWindow = PlaneDecodeTables::kEntries - 1;
    BitStreamReader in = stream;
    bool decoded = true;
    for (int i = 0; i < count && decoded; ++i) {
        Plane16x8& plane = *planes[i];
        in.need(2);
        const uint32_t mode = static_cast<uint32_t>(in.window()) & 3;
        if (mode & 1) {
            in.consume(2);
            if (mode & 2) {
                fillPlane(plane, in.readBits(8));
                ++flat;
            } else {
                uint8_t* bytes = plane.px[0];
                for (int w = 0; w < 32; ++w)
                    storeLE32(bytes + 4 * w, in.readBits32());
            }
            continue;
        }
        in.consume(1);

        ZigRecords zig[2];
        uint32_t dc = 0;
        for (int k = 0; k < 8 && decoded; ++k) {
            // The upper four sub-blocks' records, then the lower four's.
            int8_t* rec = zig[k / 4].rec[k % 4];
            // The longest DC code and count take 22 bits, a pair 20.
            in.need(22);
            uint32_t n;
            const uint32_t head = tables.heads[in.window() & kWindow];
            if (k == 0) {
                dc = static_cast<uint32_t>(in.window()) & 0xFF;
                in.consume(8);
                n = counts.decodeReady(in);
            } else if (head != 0) {
                // Both codes at once, where they fit the table's window.
                dc = (dc + (head & 0xFF)) & 0xFF;
                n = (head >> 8) & 15;
                in.consume(head >> 12);
            } else {
                dc = (dc + g_deltaDCQ2.decodeReady(in)) & 0xFF;
                n = counts.decodeReady(in);
            }
            std::memset(rec, 0, sizeof zig[0].rec[0]);
            rec[0] = static_cast<int8_t>(static_cast<int>(dc) - 128);
            // q: the record byte of the last coefficient, 0 before the first.
            uint32_t q = 0;
            for (uint32_t j = 0; j < n; ++j) {
                in.need(20);
                const uint32_t pair = tables.pairs[in.window() & kWindow];
                uint32_t runPlus1 = (pair >> 8) & 0xFF;
                uint32_t level = pair >> 16;
                in.consume(pair & 0xFF);
                if (pair & kPairEscape) {
                    const uint32_t symbol = static_cast<uint32_t>(in.window()) & (ACPairCodec::ESCAPE - 1);
                    in.consume(12);
                    runPlus1 = (symbol & 15) + 1;
                    level = symbol >> 4;
                }
                q += runPlus1;
                if (q > 15) {
                    decoded = false; // the run passes the last coefficient
                    break;
                }
                rec[q] = static_cast<int8_t>(level & 0xFF);
            }
        }
        decoded = decoded && !in.overrun();
        if (decoded)
            inverse(plane, zig, settings);
    }
    stream = in;
    if (!decoded || in.overrun())
        return BlockDecode::kDamaged;
    return flat == count ? BlockDecode::kFlat : BlockDecode::kDecoded;
}

} // namespace

void encodePlaneCode(
    const Plane16x8& plane, const JyvDCT4x4Settings& settings, BitStreamWriter& out, PlaneForwardFn forward)
{
    const Plane16x8* const planes[] = {&plane};
    encodePlanes(planes, 1, settings, out, forward);
}

void encodeBlockCode(const YUVBlock16x8& block, const JyvDCT4x4Settings& settings, BitStreamWriter& out,
    PlaneForwardFn forward)
{
    const Plane16x8* const planes[] = {&block.y, &block.u, &block.v};
    encodePlanes(planes, 3, settings, out, forward);
}

bool decodePlaneCode(
    BitStreamReader& in, const JyvDCT4x4Settings& settings, Plane16x8& plane, PlaneInverseFn inverse)
{
    Plane16x8* const planes[] = {&plane};
    return decodePlanes(in, settings, planes, 1, inverse) != BlockDecode::kDamaged;
}

BlockDecode decodeBlockCode(
    BitStreamReader& in, const JyvDCT4x4Settings& settings, YUVBlock16x8& block, PlaneInverseFn inverse)
{
    Plane16x8* const planes[] = {&block.y, &block.u, &block.v};
    return decodePlanes(in, settings, planes, 3, inverse);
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
    unsigned sum = 0;
    for (const auto& row : plane.px)
        for (uint8_t v : row)
            sum += v;
    coefficients.sampleSum = sum;
}

constexpr PlaneInverseFn inversePlane_C = inverseByHalves<idct_4x_16s_8s_zig_C>;

} // namespace

JYV_DEFINE_PLANE_CODER(C)

PlaneCoder planeCoderFor(SimdLevel level)
{
#if JYV_X86_VARIANTS
    if (level == SimdLevel::AVX2)
        return {h261_compress_16x8_block_AVX2, h261_decompress_16x8_block_AVX2, h261_compress_16x8_yuv_AVX2,
            h261_decompress_16x8_yuv_AVX2};
    if (level == SimdLevel::SSSE3)
        return {h261_compress_16x8_block_SSSE3, h261_decompress_16x8_block_SSSE3,
            h261_compress_16x8_yuv_SSSE3, h261_decompress_16x8_yuv_SSSE3};
    if (level == SimdLevel::SSE2)
        return {h261_compress_16x8_block_SSE2, h261_decompress_16x8_block_SSE2, h261_compress_16x8_yuv_SSE2,
            h261_decompress_16x8_yuv_SSE2};
#else
    (void)level;
#endif
    return {h261_compress_16x8_block_C, h261_decompress_16x8_block_C, h261_compress_16x8_yuv_C,
        h261_decompress_16x8_yuv_C};
}

} // namespace jyv
