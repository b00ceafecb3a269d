#pragma once

// Building blocks of the vector transforms, shared by the SSE2 and SSSE3
// files. All have internal linkage (see V16.h).

#include "V16.h"

#include <emmintrin.h>

namespace jyv {
namespace {

// Transposes the 4x4 blocks of 16-bit values in the two halves of four
// vectors: afterwards r[j] holds lane j of every input vector, per half.
inline void transpose4x4Halves(__m128i r[4])
{
    const __m128i a = _mm_unpacklo_epi16(r[0], r[1]);
    const __m128i b = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i c = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i d = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i abLo = _mm_unpacklo_epi32(a, b);
    const __m128i abHi = _mm_unpackhi_epi32(a, b);
    const __m128i cdLo = _mm_unpacklo_epi32(c, d);
    const __m128i cdHi = _mm_unpackhi_epi32(c, d);
    r[0] = _mm_unpacklo_epi64(abLo, cdLo);
    r[1] = _mm_unpackhi_epi64(abLo, cdLo);
    r[2] = _mm_unpacklo_epi64(abHi, cdHi);
    r[3] = _mm_unpackhi_epi64(abHi, cdHi);
}

// y[k] = sum over j of Bk[j] * x[j], B the forward basis rows.
inline void forwardBasis(const V16 x[4], V16 y[4])
{
    const V16 s03 = x[0] + x[3], d03 = x[0] - x[3];
    const V16 s12 = x[1] + x[2], d12 = x[1] - x[2];
    y[0] = s03 + s12;
    y[1] = times5(d03) + times2(d12);
    y[2] = s03 - s12;
    y[3] = times2(d03) - times5(d12);
}

// y[j] = sum over k of Ik[j] * x[k], I the inverse basis rows.
inline void inverseBasis(const V16 x[4], V16 y[4])
{
    const V16 e0 = times5(x[0] + x[2]), e1 = times5(x[0] - x[2]);
    const V16 o0 = times5(x[1]) + times2(x[3]), o1 = times2(x[1]) - times5(x[3]);
    y[0] = e0 + o0;
    y[1] = e1 + o1;
    y[2] = e1 - o1;
    y[3] = e0 - o0;
}

// Basis sums of two side-by-side sub-blocks: rows[r] holds row r (lanes:
// columns of both); sums[h] receives s[h][v] in lane v of each half.
inline void forwardSums(const V16 rows[4], V16 sums[4])
{
    V16 t[4];
    forwardBasis(rows, t); // t[v], lanes c
    __m128i m[4] = {t[0].v, t[1].v, t[2].v, t[3].v};
    transpose4x4Halves(m); // m[c], lanes v
    const V16 w[4] = {{m[0]}, {m[1]}, {m[2]}, {m[3]}};
    forwardBasis(w, sums);
}

// Inverse of two side-by-side sub-blocks from dequantised coefficients
// (dq[h] with lanes v) to rows[r] (lanes: columns), before the final rounding.
inline void inverseSums(const V16 dq[4], V16 rows[4])
{
    V16 g[4];
    inverseBasis(dq, g); // g[c], lanes v
    __m128i m[4] = {g[0].v, g[1].v, g[2].v, g[3].v};
    transpose4x4Halves(m); // m[v], lanes c
    const V16 h[4] = {{m[0]}, {m[1]}, {m[2]}, {m[3]}};
    inverseBasis(h, rows);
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

} // namespace
} // namespace jyv
