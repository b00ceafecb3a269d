/*
 * Codes planes the way the SSE2 variant does, but SSSE3 byte shuffles move each sub-block's
 * coefficients straight from the kernel's registers into zigzag order. The nonzero bitmap comes
 * from a vector compare and movemask rather than a scalar loop.
 */
#include "H261LikeEncoding.h"

#include "DCTKernels_SSE2.h"
#include "DCT_SSSE3.h"
#include "PlaneCode.h"
#include "ZigzagShuffles.h"
#include "Unroll.h"

#include <tmmintrin.h>

namespace jyv {

namespace {

using namespace zigzag_shuffles;

__m128i mask(const uint8_t (&m)[16]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); }

void forwardPlane_SSSE3(const Plane16x8& plane, const JyvDCT4x4Settings& settings, PlaneCoefficients& out)
{
    const __m128i firstFromLow = mask(kFirstFromLow), firstFromHigh = mask(kFirstFromHigh);
    const __m128i secondFromLow = mask(kSecondFromLow), secondFromHigh = mask(kSecondFromHigh);
    const __m128i zero = _mm_setzero_si128();
    JYV_UNROLL
    for (int half = 0; half < 2; ++half) {
        V16 band[8];
        JYV_UNROLL
        for (int r = 0; r < 4; ++r)
            widenRow(plane.px[4 * half + r], band[r], band[4 + r]);
        __m128i coef[8];
        dct_4x_16s_16s_SSSE3(band, coef, settings);
        JYV_UNROLL
        for (int j = 0; j < 4; ++j) {
            const __m128i* c = coef + 4 * (j / 2);
            const bool right = j % 2 != 0;
            const __m128i low = right ? _mm_unpackhi_epi64(c[0], c[1]) : _mm_unpacklo_epi64(c[0], c[1]);
            const __m128i high = right ? _mm_unpackhi_epi64(c[2], c[3]) : _mm_unpacklo_epi64(c[2], c[3]);
            // pshufb zeroes each lane whose mask byte has its top bit set, so the OR is right only
            // when each zigzag slot is filled from exactly one of low and high.
            const __m128i first
                = _mm_or_si128(_mm_shuffle_epi8(low, firstFromLow), _mm_shuffle_epi8(high, firstFromHigh));
            const __m128i second
                = _mm_or_si128(_mm_shuffle_epi8(low, secondFromLow), _mm_shuffle_epi8(high, secondFromHigh));
            const int k = 4 * half + j;
            // The aligned store holds because PlaneCoefficients is 16-byte aligned and each zz row
            // is 32 bytes.
            _mm_store_si128(reinterpret_cast<__m128i*>(out.zz[k]), first);
            _mm_store_si128(reinterpret_cast<__m128i*>(out.zz[k] + 8), second);
            const __m128i zeros
                = _mm_packs_epi16(_mm_cmpeq_epi16(first, zero), _mm_cmpeq_epi16(second, zero));
            // The pack turns each 16-bit compare into one byte, so movemask bit i is set when
            // zz[k][i] is 0; with only zz[k][0] and zz[k][3] nonzero the inverted mask is 0x0009,
            // and the shift below makes it 0x0004, AC position 2.
            const unsigned nonzero = ~static_cast<unsigned>(_mm_movemask_epi8(zeros)) & 0xFFFFu;
            out.nonzero[k] = static_cast<uint16_t>(nonzero >> 1); // bit 0 was the DC
        }
    }
    out.sampleSum = planeSum_SSE2(plane.px);
}

constexpr PlaneInverseFn inversePlane_SSSE3 = inverseByHalves<idct_4x_16s_8s_zig_SSSE3>;

} // namespace

JYV_DEFINE_PLANE_CODER(SSSE3)

} // namespace jyv
