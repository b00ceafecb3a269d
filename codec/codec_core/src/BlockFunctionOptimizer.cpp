/*
 * Builds the block functions one session uses. Initialize takes the selected instruction-set level
 * and has lookupBlockFunctions fill a BlockFunctionRow: the comparer is chosen here by bytes per
 * pixel, and the two colour converters come from the converter table. It then copies the row and
 * the level's plane coder pair into its members.
 */
#include "BlockFunctionOptimizer.h"

namespace jyv {

namespace {

// The comparer of a format's pixel size: the SSE2 variants serve the levels
// above the portable one, the AVX2 level has its own for 4-byte pixels.
BlockEqualFunction blockComparer(PixelFormat format, SimdLevel level)
{
    const int bytesPerPixel = pixelFormatBytesPerPixel(format);
#if JYV_X86_VARIANTS
    if (level == SimdLevel::AVX2 && bytesPerPixel == 4)
        return jyv_block_equal_16x8_32bpp_partial_AVX2;
    // Every level other than portable lands here unless the AVX2 case above matched, so AVX2 with
    // 2- or 3-byte pixels also uses the SSE2 comparers.
    if (level != SimdLevel::Portable) {
        return bytesPerPixel == 4 ? jyv_block_equal_16x8_32bpp_partial_SSE2
            : bytesPerPixel == 3  ? jyv_block_equal_16x8_24bpp_partial_SSE2
                                  : jyv_block_equal_16x8_16bpp_partial_SSE2;
    }
#else
    (void)level;
#endif
    // Any size other than 4 or 3 bytes takes the 16bpp comparer.
    return bytesPerPixel == 4 ? jyv_block_equal_16x8_32bpp_partial
        : bytesPerPixel == 3  ? jyv_block_equal_16x8_24bpp_partial
                              : jyv_block_equal_16x8_16bpp_partial;
}

} // namespace

bool lookupBlockFunctions(PixelFormat format, SimdLevel level, BlockFunctionRow& row)
{
    if (!isPixelFormat(format))
        return false;
    row.blockEqual = blockComparer(format, level);
    // These may be null, because some formats lack a converter in one direction.
    row.toYUV = toYUVConverter(format, level);
    row.fromYUV = fromYUVConverter(format, level);
    return true;
}

bool BlockFunctionOptimizer::Initialize(PixelFormat format)
{
    const SimdLevel level = selectedSimdLevel();
    BlockFunctionRow row;
    // On failure every member keeps its earlier value, since nothing is assigned before this
    // return.
    if (!lookupBlockFunctions(format, level, row))
        return false;
    m_bytesPerPixel = pixelFormatBytesPerPixel(format);
    m_blockEqual = row.blockEqual;
    m_toYUV = row.toYUV;
    m_fromYUV = row.fromYUV;
    const PlaneCoder coder = planeCoderFor(level);
    m_compressYUV = coder.compressBlock;
    m_decompressYUV = coder.decompressBlock;
    return true;
}

} // namespace jyv
