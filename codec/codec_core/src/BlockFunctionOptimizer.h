// The block function table: for each pixel format its block comparer and its
// colour converters into and out of YUV at the processor's instruction-set
// level, and a session's function set picked from it.
#pragma once

#include "H261LikeEncoding.h"
#include "YUVBlock16x8.h"
#include "block.h"
#include "cpu.h"

#include "codec_core/PixelFormat.h"

namespace jyv {

// A format's functions at one level; a converter the format lacks is null
// (ARGB has none into YUV, RGB565 and BGR555 none out of it).
struct BlockFunctionRow {
    BlockEqualFunction blockEqual = nullptr;
    ToYUVFn toYUV = nullptr;
    FromYUVFn fromYUV = nullptr;
};

// Fills row for format at level; false for a format outside 1..7.
bool lookupBlockFunctions(PixelFormat format, SimdLevel level, BlockFunctionRow& row);

// The functions one session uses, for its format at the level selected when
// the session is made (the processor's, or a forced one).
class BlockFunctionOptimizer {
public:
    // Picks the level, the format's row and the plane coder pair; false for a
    // format outside 1..7.
    bool Initialize(PixelFormat format);

    int m_bytesPerPixel = 0;
    BlockEqualFunction m_blockEqual = nullptr;
    ToYUVFn m_toYUV = nullptr;
    FromYUVFn m_fromYUV = nullptr;
    // The plane coders over a whole block's three planes.
    BlockCompressFn m_compressYUV = nullptr;
    BlockDecompressFn m_decompressYUV = nullptr;
};

} // namespace jyv
