#pragma once

#include <emmintrin.h>

namespace jyv {

// Eight signed 16-bit lanes, the sample and coefficient type of the vector
// transforms. Its arithmetic wraps: the transforms' sums are exact modulo
// 2^16, so a result that fits 16 bits is exact whatever the partial sums did.
// The helpers have internal linkage so that a file built for a higher
// instruction set never lends its copy to the others; the transform kernels
// (DCTKernels_SSE2.h) are written once over them and over their wider twins
// (V16Pair.h).
struct V16 {
    __m128i v;
};

static inline V16 operator+(V16 a, V16 b) { return {_mm_add_epi16(a.v, b.v)}; }
static inline V16 operator-(V16 a, V16 b) { return {_mm_sub_epi16(a.v, b.v)}; }
static inline V16 operator+(__m128i const& a, V16 const& b) { return {_mm_add_epi16(a, b.v)}; }
static inline V16 times2(V16 a) { return {_mm_add_epi16(a.v, a.v)}; }
static inline V16 times5(V16 a) { return {_mm_add_epi16(_mm_slli_epi16(a.v, 2), a.v)}; }

// Interleaving of 16-, 32- and 64-bit lanes, as the transposes need them.
static inline V16 unpackLo16(V16 a, V16 b) { return {_mm_unpacklo_epi16(a.v, b.v)}; }
static inline V16 unpackHi16(V16 a, V16 b) { return {_mm_unpackhi_epi16(a.v, b.v)}; }
static inline V16 unpackLo32(V16 a, V16 b) { return {_mm_unpacklo_epi32(a.v, b.v)}; }
static inline V16 unpackHi32(V16 a, V16 b) { return {_mm_unpackhi_epi32(a.v, b.v)}; }
static inline V16 unpackLo64(V16 a, V16 b) { return {_mm_unpacklo_epi64(a.v, b.v)}; }
static inline V16 unpackHi64(V16 a, V16 b) { return {_mm_unpackhi_epi64(a.v, b.v)}; }

} // namespace jyv
