#pragma once

#include <vector>

namespace jyv {

// Instruction-set level of the codec's per-block routines, lowest first.
// Each level's routines fall back to the level below where they have no
// member of their own.
enum class SimdLevel : int { Portable = 0, SSE2 = 1, SSSE3 = 2, AVX2 = 3 };
constexpr int kSimdLevels = 4;

const char* simdLevelName(SimdLevel level);

// Processor features from CPUID leaf 1, asked afresh on every call. All of
// them report 0 in a build without the x86 variants.
// regs receives EAX, EBX, ECX, EDX; all zero when the leaf is not supported.
void query_cpuid(int regs[4], int leaf);
// The same for a leaf with sub-leaves (leaf 7 holds AVX2 in sub-leaf 0).
void query_cpuid_count(int regs[4], int leaf, int subleaf);
// Bit `bit` of register `reg` of leaf 1, registers counted EAX = 0, EBX = 1,
// ECX = 2, EDX = 3.
int test_cpuid_flag(int reg, int bit);
int has_mmx();
int has_sse2();
int has_ssse3();
int has_sse41();
int has_sse42();
// AVX2 (CPUID leaf 7, EBX bit 5) with the operating system saving the
// 256-bit registers (OSXSAVE, and XCR0 holding the SSE and AVX states).
int has_avx2();

// The level of this processor: AVX2 when it has AVX2 and SSSE3, else SSSE3
// when it has SSSE3, else SSE2 when it has SSE2, else Portable (always
// Portable without the x86 variants). Asked once.
SimdLevel detectedSimdLevel();

// Whether this build and processor can run the routines of `level`.
bool simdLevelAvailable(SimdLevel level);

// Every available level, lowest first.
std::vector<SimdLevel> availableSimdLevels();

// The level the codec uses: the forced one when set, else the detected one.
// Asked at every function-table lookup.
SimdLevel selectedSimdLevel();

// Makes selectedSimdLevel() answer `level` (which must be available) until
// cleared; for tests and measurements that compare the levels.
void forceSimdLevel(SimdLevel level);
void clearForcedSimdLevel();

// Forces a level for the lifetime of the object, then restores the previous
// setting.
class ScopedSimdLevel {
public:
    explicit ScopedSimdLevel(SimdLevel level);
    ~ScopedSimdLevel();
    ScopedSimdLevel(const ScopedSimdLevel&) = delete;
    ScopedSimdLevel& operator=(const ScopedSimdLevel&) = delete;

private:
    int m_previous;
};

} // namespace jyv
