#pragma once

// The parts of the plane coder that every instruction-set variant shares: the
// variants differ only in how they transform. Declarations only, and a
// template each variant instantiates with its own routine, so that the files
// built for higher instruction sets compile no inline code they share.

#include "BitStream.h"
#include "DCT.h"
#include "H261LikeEncoding.h"
#include "YUVBlock16x8.h"

namespace jyv {

// A plane after the forward transform: per sub-block k, zz[k][0] the DC and
// zz[k][1 + p] the AC coefficient at zigzag position p; bit p of nonzero[k]
// is set when that coefficient is not 0. sampleSum is the sum of the plane's
// 128 samples, which the flat mode's mean needs.
struct alignas(16) PlaneCoefficients {
    int16_t zz[8][16];
    uint16_t nonzero[8];
    uint32_t sampleSum;
};

// Transforms the eight sub-blocks of a plane.
using PlaneForwardFn
    = void (*)(const Plane16x8& plane, const JyvDCT4x4Settings& settings, PlaneCoefficients& out);

// Writes the plane code (level 2..14), transforming through `forward`.
void encodePlaneCode(
    const Plane16x8& plane, const JyvDCT4x4Settings& settings, BitStreamWriter& out, PlaneForwardFn forward);

// The codes of a block's Y, U and V planes, one after another.
void encodeBlockCode(const YUVBlock16x8& block, const JyvDCT4x4Settings& settings, BitStreamWriter& out,
    PlaneForwardFn forward);

// Rebuilds a plane from the zigzag records of its upper four sub-blocks
// (zig[0]) and its lower four (zig[1]), every sample clamped to 16..239.
using PlaneInverseFn = void (*)(Plane16x8& plane, const ZigRecords zig[2], const JyvDCT4x4Settings& settings);

// A PlaneInverseFn that rebuilds the plane half by half through `half`, a
// routine of four sub-blocks. Each instantiation belongs to the one
// instruction set of its routine.
template <void (*half)(uint8_t* dst, const ZigRecords& zig, const JyvDCT4x4Settings& settings)>
void inverseByHalves(Plane16x8& plane, const ZigRecords zig[2], const JyvDCT4x4Settings& settings)
{
    half(plane.px[0], zig[0], settings);
    half(plane.px[4], zig[1], settings);
}

// Reads a plane code, rebuilding a transform-coded plane through `inverse`.
bool decodePlaneCode(
    BitStreamReader& in, const JyvDCT4x4Settings& settings, Plane16x8& plane, PlaneInverseFn inverse);

// Reads a block's Y, U and V plane codes.
BlockDecode decodeBlockCode(
    BitStreamReader& in, const JyvDCT4x4Settings& settings, YUVBlock16x8& block, PlaneInverseFn inverse);

// Defines an instruction set's coder entry points (H261LikeEncoding.h) over
// its forwardPlane_<suffix> and inversePlane_<suffix>.
#define JYV_DEFINE_PLANE_CODER(suffix)                                                                       \
    void h261_compress_16x8_block_##suffix(                                                                  \
        const Plane16x8& plane, const JyvDCT4x4Settings& settings, BitStreamWriter& out)                     \
    {                                                                                                        \
        encodePlaneCode(plane, settings, out, forwardPlane_##suffix);                                        \
    }                                                                                                        \
    bool h261_decompress_16x8_block_##suffix(                                                                \
        BitStreamReader& in, const JyvDCT4x4Settings& settings, Plane16x8& plane)                            \
    {                                                                                                        \
        return decodePlaneCode(in, settings, plane, inversePlane_##suffix);                                  \
    }                                                                                                        \
    void h261_compress_16x8_yuv_##suffix(                                                                    \
        const YUVBlock16x8& block, const JyvDCT4x4Settings& settings, BitStreamWriter& out)                  \
    {                                                                                                        \
        encodeBlockCode(block, settings, out, forwardPlane_##suffix);                                        \
    }                                                                                                        \
    BlockDecode h261_decompress_16x8_yuv_##suffix(                                                           \
        BitStreamReader& in, const JyvDCT4x4Settings& settings, YUVBlock16x8& block)                         \
    {                                                                                                        \
        return decodeBlockCode(in, settings, block, inversePlane_##suffix);                                  \
    }

} // namespace jyv
