#pragma once

#include "BitStream.h"
#include "YUVBlock16x8.h"
#include "cpu.h"
#include "dct_settings.h"

#include <cstddef>

namespace jyv {

// The block plane coder: one 16x8 plane of a YUV block into a row's bit
// stream and back, in one of three modes:
//  - transform: the mode bit 0, then per 4x4 sub-block (the upper four left
//    to right, then the lower four) its DC (8 bits for the first, else the
//    code of the difference to the previous DC), the code of its count of
//    nonzero AC coefficients and one (run, level) pair code per coefficient
//    in zigzag order;
//  - flat: the bits 1, 1 and the rounded mean of the samples in 8 bits, when
//    every sub-block has the first one's DC and no AC coefficient;
//  - raw: the bits 1, 0 and the 128 samples, when the transform code would
//    take more than kMaxTransformPlaneBits.
constexpr int kFlatPlaneBits = 10;
constexpr int kRawPlaneBits = 1026;
constexpr int kMaxTransformPlaneBits = 1025;
constexpr int kMaxPlaneBits = kRawPlaneBits;
constexpr int kMaxBlockBits = 3 * kMaxPlaneBits;

// The transform attempt is written before the mode is known and abandoned
// once it passes kMaxTransformPlaneBits, checked after each sub-block, whose
// code takes at most 322 bits: an escaped DC difference, a count and fifteen
// escaped pairs.
constexpr int kMaxSubBlockBits = 13 + 9 + 15 * 20;
constexpr int kMaxPlaneAttemptBits = kMaxTransformPlaneBits + kMaxSubBlockBits;

// Bytes that coding a row of `blocks` blocks may touch from the row's start:
// the final codes of every plane but the last and the last plane's longest
// attempt, with the 8-byte store of the writer's accumulator at the word that
// holds the last bit (see BitStreamWriter::hasRoomFor).
constexpr size_t maxBlockRowTouchedBytes(int blocks)
{
    if (blocks <= 0)
        return 0;
    const size_t bits = static_cast<size_t>(blocks) * kMaxBlockBits - kMaxPlaneBits + kMaxPlaneAttemptBits;
    return bits / 32 * 4 + 8;
}

// Appends the code of `plane` at the level of `settings` (2..14).
using PlaneCompressFn
    = void (*)(const Plane16x8& plane, const JyvDCT4x4Settings& settings, BitStreamWriter& out);

// Reads one plane code into `plane`. False when the stream is damaged: a level
// outside 2..14, a code that matches nothing, a pair that runs past the last
// coefficient, or bits consumed past the end of the reader's buffer; the plane
// is then left partly written.
using PlaneDecompressFn = bool (*)(BitStreamReader& in, const JyvDCT4x4Settings& settings, Plane16x8& plane);

// The same for the Y, U and V planes of a block, one after another: one call
// per block keeps the stream in registers across its planes.
using BlockCompressFn
    = void (*)(const YUVBlock16x8& block, const JyvDCT4x4Settings& settings, BitStreamWriter& out);
// What reading a block's three plane codes gave: damage (as for a plane), the
// planes, or planes that each took the flat mode, which a decoder can write
// as one colour.
enum class BlockDecode { kDamaged, kDecoded, kFlat };
using BlockDecompressFn
    = BlockDecode (*)(BitStreamReader& in, const JyvDCT4x4Settings& settings, YUVBlock16x8& block);

void h261_compress_16x8_block_C(
    const Plane16x8& plane, const JyvDCT4x4Settings& settings, BitStreamWriter& out);
bool h261_decompress_16x8_block_C(BitStreamReader& in, const JyvDCT4x4Settings& settings, Plane16x8& plane);
void h261_compress_16x8_yuv_C(
    const YUVBlock16x8& block, const JyvDCT4x4Settings& settings, BitStreamWriter& out);
BlockDecode h261_decompress_16x8_yuv_C(
    BitStreamReader& in, const JyvDCT4x4Settings& settings, YUVBlock16x8& block);

#if JYV_X86_VARIANTS
// The same streams and samples, with the transforms in SSE2, SSSE3 or AVX2.
void h261_compress_16x8_block_SSE2(
    const Plane16x8& plane, const JyvDCT4x4Settings& settings, BitStreamWriter& out);
bool h261_decompress_16x8_block_SSE2(
    BitStreamReader& in, const JyvDCT4x4Settings& settings, Plane16x8& plane);
void h261_compress_16x8_yuv_SSE2(
    const YUVBlock16x8& block, const JyvDCT4x4Settings& settings, BitStreamWriter& out);
BlockDecode h261_decompress_16x8_yuv_SSE2(
    BitStreamReader& in, const JyvDCT4x4Settings& settings, YUVBlock16x8& block);
void h261_compress_16x8_block_SSSE3(
    const Plane16x8& plane, const JyvDCT4x4Settings& settings, BitStreamWriter& out);
bool h261_decompress_16x8_block_SSSE3(
    BitStreamReader& in, const JyvDCT4x4Settings& settings, Plane16x8& plane);
void h261_compress_16x8_yuv_SSSE3(
    const YUVBlock16x8& block, const JyvDCT4x4Settings& settings, BitStreamWriter& out);
BlockDecode h261_decompress_16x8_yuv_SSSE3(
    BitStreamReader& in, const JyvDCT4x4Settings& settings, YUVBlock16x8& block);
// Both bands of a plane transformed at once.
void h261_compress_16x8_block_AVX2(
    const Plane16x8& plane, const JyvDCT4x4Settings& settings, BitStreamWriter& out);
bool h261_decompress_16x8_block_AVX2(
    BitStreamReader& in, const JyvDCT4x4Settings& settings, Plane16x8& plane);
void h261_compress_16x8_yuv_AVX2(
    const YUVBlock16x8& block, const JyvDCT4x4Settings& settings, BitStreamWriter& out);
BlockDecode h261_decompress_16x8_yuv_AVX2(
    BitStreamReader& in, const JyvDCT4x4Settings& settings, YUVBlock16x8& block);
#endif

struct PlaneCoder {
    PlaneCompressFn compress;
    PlaneDecompressFn decompress;
    BlockCompressFn compressBlock;
    BlockDecompressFn decompressBlock;
};

// The coders of a level; levels above the build's get the build's best.
PlaneCoder planeCoderFor(SimdLevel level);

} // namespace jyv
