/*
 * Reads processor features through CPUID and XGETBV and reduces them to one SimdLevel. A forced
 * level can override that level. detectedSimdLevel asks the processor once and keeps the answer.
 * selectedSimdLevel reads the atomic forced value on every call and falls back to the detected
 * level when it holds kNotForced. The force, clear and scoped calls all write that one value with
 * relaxed ordering.
 */
#include "cpu.h"

#include "CodecAssert.h"

#include <atomic>

#if JYV_X86_VARIANTS
#include <cpuid.h>
#endif

namespace jyv {

namespace {

constexpr int kNotForced = -1;
// Holds a SimdLevel as an int, or kNotForced; -1 cannot be mistaken for a level because levels
// start at 0.
std::atomic<int> g_forcedLevel{kNotForced};

} // namespace

const char* simdLevelName(SimdLevel level)
{
    switch (level) {
    case SimdLevel::Portable: return "Portable";
    case SimdLevel::SSE2: return "SSE2";
    case SimdLevel::SSSE3: return "SSSE3";
    case SimdLevel::AVX2: return "AVX2";
    }
    return "?";
}

void query_cpuid_count(int regs[4], int leaf, int subleaf)
{
    // Zeroing first makes an unsupported leaf, or a build without the x86 variants, report no
    // features.
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
#if JYV_X86_VARIANTS
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_count(static_cast<unsigned>(leaf), static_cast<unsigned>(subleaf), &a, &b, &c, &d)) {
        regs[0] = static_cast<int>(a);
        regs[1] = static_cast<int>(b);
        regs[2] = static_cast<int>(c);
        regs[3] = static_cast<int>(d);
    }
#else
    (void)leaf;
    (void)subleaf;
#endif
}

// Leaves without sub-leaves ignore ECX, so sub-leaf 0 serves them.
void query_cpuid(int regs[4], int leaf) { query_cpuid_count(regs, leaf, 0); }

int test_cpuid_flag(int reg, int bit)
{
    CODEC_ASSERT(reg >= 0 && reg < 4 && bit >= 0 && bit < 32);
    int regs[4];
    query_cpuid(regs, 1);
    return (static_cast<unsigned>(regs[reg]) >> bit) & 1u;
}

namespace {
constexpr int kEcx = 2;
constexpr int kEdx = 3;
} // namespace

int has_mmx() { return test_cpuid_flag(kEdx, 23); }
int has_sse2() { return test_cpuid_flag(kEdx, 26); }
int has_ssse3() { return test_cpuid_flag(kEcx, 9); }
int has_sse41() { return test_cpuid_flag(kEcx, 19); }
int has_sse42() { return test_cpuid_flag(kEcx, 20); }

int has_avx2()
{
#if JYV_X86_VARIANTS
    constexpr int kEbx = 1;
    // XGETBV may only run when OSXSAVE is set, so that bit is tested before the instruction below.
    if (!test_cpuid_flag(kEcx, 27) || !test_cpuid_flag(kEcx, 28)) // OSXSAVE, AVX
        return 0;
    // XCR0: the operating system saves the SSE (bit 1) and AVX (bit 2) state.
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    // 6 is bits 1 and 2, and both the SSE and the AVX state must be enabled: 0x7 passes, 0x3
    // fails.
    if ((xcr0Low & 6u) != 6u)
        return 0;
    int regs[4];
    query_cpuid_count(regs, 7, 0);
    return (static_cast<unsigned>(regs[kEbx]) >> 5) & 1u;
#else
    return 0;
#endif
}

SimdLevel detectedSimdLevel()
{
    // The processor does not change under us: ask it once.
    static const SimdLevel level = has_ssse3() && has_avx2() ? SimdLevel::AVX2
        : has_ssse3()                                        ? SimdLevel::SSSE3
        : has_sse2()                                         ? SimdLevel::SSE2
                                                             : SimdLevel::Portable;
    return level;
}

bool simdLevelAvailable(SimdLevel level)
{
    // This works because the enum values rise with capability: a level is available when it is not
    // above the detected one.
    return static_cast<int>(level) <= static_cast<int>(detectedSimdLevel());
}

std::vector<SimdLevel> availableSimdLevels()
{
    std::vector<SimdLevel> levels;
    for (SimdLevel level : {SimdLevel::Portable, SimdLevel::SSE2, SimdLevel::SSSE3, SimdLevel::AVX2})
        if (simdLevelAvailable(level))
            levels.push_back(level);
    return levels;
}

SimdLevel selectedSimdLevel()
{
    const int forced = g_forcedLevel.load(std::memory_order_relaxed);
    return forced == kNotForced ? detectedSimdLevel() : static_cast<SimdLevel>(forced);
}

void forceSimdLevel(SimdLevel level)
{
    CODEC_ASSERT(simdLevelAvailable(level));
    g_forcedLevel.store(static_cast<int>(level), std::memory_order_relaxed);
}

void clearForcedSimdLevel() { g_forcedLevel.store(kNotForced, std::memory_order_relaxed); }

ScopedSimdLevel::ScopedSimdLevel(SimdLevel level)
    : m_previous(g_forcedLevel.load(std::memory_order_relaxed))
{
    forceSimdLevel(level);
}

// Restores the raw previous value, so an outer force comes back and kNotForced clears the setting
// again.
ScopedSimdLevel::~ScopedSimdLevel() { g_forcedLevel.store(m_previous, std::memory_order_relaxed); }

} // namespace jyv
