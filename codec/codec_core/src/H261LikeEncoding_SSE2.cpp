/*
 * Transforms a 16x8 plane one four-row half at a time with the SSE2 4x4 kernel. It then turns each
 * of the half's four sub-blocks into a zigzag record with a nonzero bitmap, and inverts half by
 * half through the SSE2 zigzag IDCT.
 */
#include "H261LikeEncoding.h"

#include "DCTKernels_SSE2.h"
#include "DCT_SSE2.h"
#include "PlaneCode.h"
#include "Unroll.h"

namespace jyv {

namespace {

// Sub-block `side` (0 or 1) of a coefficient pair, in natural order.
void storeNatural(const __m128i coef[4], int side, int16_t natural[16])
{
    // Lanes 0-3 and lanes 4-7 of a register belong to neighbouring sub-blocks: side 0 keeps the
    // low halves of the register pair, side 1 the high halves.
    const __m128i first = side ? _mm_unpackhi_epi64(coef[0], coef[1]) : _mm_unpacklo_epi64(coef[0], coef[1]);
    const __m128i second = side ? _mm_unpackhi_epi64(coef[2], coef[3]) : _mm_unpacklo_epi64(coef[2], coef[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(natural), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(natural + 8), second);
}

void forwardPlane_SSE2(const Plane16x8& plane, const JyvDCT4x4Settings& settings, PlaneCoefficients& out)
{
    JYV_UNROLL
    for (int half = 0; half < 2; ++half) {
        V16 band[8];
        JYV_UNROLL
        for (int r = 0; r < 4; ++r)
            widenRow(plane.px[4 * half + r], band[r], band[4 + r]);
        __m128i coef[8];
        dct_4x_16s_16s_SSE2(band, coef, settings);
        JYV_UNROLL
        for (int j = 0; j < 4; ++j) {
            alignas(16) int16_t natural[16];
            // Sub-blocks 0 and 1 come from coef[0..3] and 2 and 3 from coef[4..7]; even j takes
            // the low lanes, odd j the high.
            storeNatural(coef + 4 * (j / 2), j % 2, natural);
            int16_t* zz = out.zz[4 * half + j];
            zz[0] = natural[0];
            unsigned mask = 0;
            JYV_UNROLL
            for (int p = 0; p < 15; ++p) {
                const int16_t v = natural[kZigzag[p]];
                zz[1 + p] = v;
                // Bit p marks AC position p; the DC never enters the mask, so bit 15 stays 0.
                mask |= (v != 0 ? 1u : 0u) << p;
            }
            out.nonzero[4 * half + j] = static_cast<uint16_t>(mask);
        }
    }
    out.sampleSum = planeSum_SSE2(plane.px);
}

constexpr PlaneInverseFn inversePlane_SSE2 = inverseByHalves<idct_4x_16s_8s_zig_SSE2>;

} // namespace

JYV_DEFINE_PLANE_CODER(SSE2)

} // namespace jyv
