#pragma once

// Building blocks of the vector transforms, shared by the SSE2, SSSE3 and
// AVX2 files and written once over the lane type V: V16 (one band of a plane)
// or V16Pair (both bands, one per 128-bit half). Every step keeps to its
// 128-bit half. All have internal linkage (see V16.h).

#include "V16.h"

#include <emmintrin.h>

namespace jyv {
namespace {

// Transposes the 4x4 blocks of 16-bit values in the two halves of four
// vectors: afterwards r[j] holds lane j of every input vector, per half.
template <typename V>
inline void transpose4x4Halves(V r[4])
{
    const V a = unpackLo16(r[0], r[1]);
    const V b = unpackLo16(r[2], r[3]);
    const V c = unpackHi16(r[0], r[1]);
    const V d = unpackHi16(r[2], r[3]);
    const V abLo = unpackLo32(a, b);
    const V abHi = unpackHi32(a, b);
    const V cdLo = unpackLo32(c, d);
    const V cdHi = unpackHi32(c, d);
    r[0] = unpackLo64(abLo, cdLo);
    r[1] = unpackHi64(abLo, cdLo);
    r[2] = unpackLo64(abHi, cdHi);
    r[3] = unpackHi64(abHi, cdHi);
}

// y[k] = sum over j of Bk[j] * x[j], B the forward basis rows.
template <typename V>
inline void forwardBasis(const V x[4], V y[4])
{
    const V s03 = x[0] + x[3], d03 = x[0] - x[3];
    const V s12 = x[1] + x[2], d12 = x[1] - x[2];
    y[0] = s03 + s12;
    y[1] = times5(d03) + times2(d12);
    y[2] = s03 - s12;
    y[3] = times2(d03) - times5(d12);
}

// y[j] = sum over k of Ik[j] * x[k], I the inverse basis rows.
template <typename V>
inline void inverseBasis(const V x[4], V y[4])
{
    const V e0 = times5(x[0] + x[2]), e1 = times5(x[0] - x[2]);
    const V o0 = times5(x[1]) + times2(x[3]), o1 = times2(x[1]) - times5(x[3]);
    y[0] = e0 + o0;
    y[1] = e1 + o1;
    y[2] = e1 - o1;
    y[3] = e0 - o0;
}

// Basis sums of two side-by-side sub-blocks: rows[r] holds row r (lanes:
// columns of both); sums[h] receives s[h][v] in lane v of each half.
template <typename V>
inline void forwardSums(const V rows[4], V sums[4])
{
    V t[4];
    forwardBasis(rows, t); // t[v], lanes c
    transpose4x4Halves(t); // t[c], lanes v
    forwardBasis(t, sums);
}

// Inverse of two side-by-side sub-blocks from dequantised coefficients
// (dq[h] with lanes v) to rows[r] (lanes: columns), before the final rounding.
template <typename V>
inline void inverseSums(const V dq[4], V rows[4])
{
    V g[4];
    inverseBasis(dq, g); // g[c], lanes v
    transpose4x4Halves(g); // g[v], lanes c
    inverseBasis(g, rows);
}

inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// The 16 samples of a plane row as two vectors of 16-bit lanes.
inline void widenRow(const uint8_t* row, V16& left, V16& right)
{
    const __m128i bytes = load128(row);
    const __m128i zero = _mm_setzero_si128();
    left.v = _mm_unpacklo_epi8(bytes, zero);
    right.v = _mm_unpackhi_epi8(bytes, zero);
}

// The sum of a plane's 128 samples (rows 16 bytes apart).
inline uint32_t planeSum_SSE2(const uint8_t (&plane)[8][16])
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    for (int r = 0; r < 8; ++r)
        sums = _mm_add_epi64(sums, _mm_sad_epu8(load128(plane[r]), zero));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
}

} // namespace
} // namespace jyv
