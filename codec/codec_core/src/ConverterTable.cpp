/*
 * Maps a pixel format and an instruction-set level to the colour converters into and out of YUV.
 * kConverters holds one row per format, with one converter per level indexed by the level's
 * integer value. rowOf finds a row by linear search, and the two lookups index into it, giving
 * null for a format that has no row. Without JYV_X86_VARIANTS every level repeats the portable
 * converter.
 */
#include "YUVBlock16x8.h"

#if JYV_X86_VARIANTS
#include "YUVBlock16x8_SSE2.h"
#include "YUVBlock16x8_AVX2.h"
#include "YUVBlock16x8_SSSE3.h"
#endif

namespace jyv {

namespace {

// One row per format: the converters at the portable, SSE2, SSSE3 and AVX2
// levels. Only the 3-byte formats have SSSE3 members of their own, only the
// 4-byte formats AVX2 members.
struct ConverterRow {
    PixelFormat format;
    // Entries follow the macro's argument order (portable, SSE2, SSSE3, AVX2), which must match
    // the integer values of SimdLevel.
    ToYUVFn toYUV[kSimdLevels];
    FromYUVFn fromYUV[kSimdLevels];
};

#if JYV_X86_VARIANTS
#define JYV_LEVELS(portable, sse2, ssse3, avx2)                                                              \
    {                                                                                                        \
        portable, sse2, ssse3, avx2                                                                          \
    }
#else
// The vector arguments are dropped, so their names are never referenced in such a build.
#define JYV_LEVELS(portable, sse2, ssse3, avx2)                                                              \
    {                                                                                                        \
        portable, portable, portable, portable                                                               \
    }
#endif

// A null entry means the format has no converter in that direction at any level. The 3-byte
// formats reuse their SSSE3 converters at the AVX2 level, and RGB565 and BGR555 reuse SSE2 at
// every vector level.
const ConverterRow kConverters[] = {
    {PIXEL_FORMAT_RGBA, JYV_LEVELS(RGBAtoYUV16x8, RGBAtoYUV16x8_SSE2, RGBAtoYUV16x8_SSE2, RGBAtoYUV16x8_AVX2),
        JYV_LEVELS(YUVtoRGBA16x8, YUVtoRGBA16x8_SSE2, YUVtoRGBA16x8_SSE2, YUVtoRGBA16x8_AVX2)},
    {PIXEL_FORMAT_BGRA, JYV_LEVELS(BGRAtoYUV16x8, BGRAtoYUV16x8_SSE2, BGRAtoYUV16x8_SSE2, BGRAtoYUV16x8_AVX2),
        JYV_LEVELS(YUVtoBGRA16x8, YUVtoBGRA16x8_SSE2, YUVtoBGRA16x8_SSE2, YUVtoBGRA16x8_AVX2)},
    {PIXEL_FORMAT_ARGB, {nullptr, nullptr, nullptr, nullptr},
        JYV_LEVELS(YUVtoARGB16x8, YUVtoARGB16x8_SSE2, YUVtoARGB16x8_SSE2, YUVtoARGB16x8_AVX2)},
    {PIXEL_FORMAT_RGB, JYV_LEVELS(RGBtoYUV16x8, RGBtoYUV16x8_SSE2, RGBtoYUV16x8_SSSE3, RGBtoYUV16x8_SSSE3),
        JYV_LEVELS(YUVtoRGB16x8, YUVtoRGB16x8_SSE2, YUVtoRGB16x8_SSSE3, YUVtoRGB16x8_SSSE3)},
    {PIXEL_FORMAT_BGR, JYV_LEVELS(BGRtoYUV16x8, BGRtoYUV16x8_SSE2, BGRtoYUV16x8_SSSE3, BGRtoYUV16x8_SSSE3),
        JYV_LEVELS(YUVtoBGR16x8, YUVtoBGR16x8_SSE2, YUVtoBGR16x8_SSSE3, YUVtoBGR16x8_SSSE3)},
    {PIXEL_FORMAT_RGB565,
        JYV_LEVELS(RGB565toYUV16x8, RGB565toYUV16x8_SSE2, RGB565toYUV16x8_SSE2, RGB565toYUV16x8_SSE2),
        {nullptr, nullptr, nullptr, nullptr}},
    {PIXEL_FORMAT_BGR555,
        JYV_LEVELS(BGR555toYUV16x8, BGR555toYUV16x8_SSE2, BGR555toYUV16x8_SSE2, BGR555toYUV16x8_SSE2),
        {nullptr, nullptr, nullptr, nullptr}},
};

#undef JYV_LEVELS

const ConverterRow* rowOf(PixelFormat format)
{
    for (const ConverterRow& row : kConverters)
        if (row.format == format)
            return &row;
    // Null for a format not in the table, which the lookups below pass on as a null converter.
    return nullptr;
}

} // namespace

ToYUVFn toYUVConverter(PixelFormat format, SimdLevel level)
{
    const ConverterRow* row = rowOf(format);
    // The level is used directly as an index, so it must be one of the kSimdLevels values.
    return row != nullptr ? row->toYUV[static_cast<int>(level)] : nullptr;
}

FromYUVFn fromYUVConverter(PixelFormat format, SimdLevel level)
{
    const ConverterRow* row = rowOf(format);
    return row != nullptr ? row->fromYUV[static_cast<int>(level)] : nullptr;
}

} // namespace jyv
