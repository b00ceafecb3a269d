#pragma once

// Sixteen signed 16-bit lanes: a V16 for each band of a plane, the upper
// four sub-blocks in the low 128-bit half and the lower four in the high
// half, so that the transform kernels do both bands in one pass. For the
// AVX2 files only; internal linkage like V16.h.

#include <immintrin.h>

namespace jyv {

struct V16Pair {
    __m256i v;
};

static inline V16Pair operator+(V16Pair a, V16Pair b) { return {_mm256_add_epi16(a.v, b.v)}; }
static inline V16Pair operator-(V16Pair a, V16Pair b) { return {_mm256_sub_epi16(a.v, b.v)}; }
static inline V16Pair times2(V16Pair a) { return {_mm256_add_epi16(a.v, a.v)}; }
static inline V16Pair times5(V16Pair a) { return {_mm256_add_epi16(_mm256_slli_epi16(a.v, 2), a.v)}; }

static inline V16Pair unpackLo16(V16Pair a, V16Pair b) { return {_mm256_unpacklo_epi16(a.v, b.v)}; }
static inline V16Pair unpackHi16(V16Pair a, V16Pair b) { return {_mm256_unpackhi_epi16(a.v, b.v)}; }
static inline V16Pair unpackLo32(V16Pair a, V16Pair b) { return {_mm256_unpacklo_epi32(a.v, b.v)}; }
static inline V16Pair unpackHi32(V16Pair a, V16Pair b) { return {_mm256_unpackhi_epi32(a.v, b.v)}; }
static inline V16Pair unpackLo64(V16Pair a, V16Pair b) { return {_mm256_unpacklo_epi64(a.v, b.v)}; }
static inline V16Pair unpackHi64(V16Pair a, V16Pair b) { return {_mm256_unpackhi_epi64(a.v, b.v)}; }

} // namespace jyv
