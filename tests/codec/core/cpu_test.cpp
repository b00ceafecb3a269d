// The processor features the codec reads from CPUID, checked against the
// compiler's own detection, and the forced levels tests and benches use.
#include "cpu.h"

#include <gtest/gtest.h>

namespace jyv {
namespace {

TEST(Cpu, FeaturesAndLevelAgreeWithTheCompilersDetection)
{
    struct Feature {
        const char* name;
        int (*test)();
        bool present;
    };
#if JYV_X86_VARIANTS
    __builtin_cpu_init();
    // __builtin_cpu_supports takes only literal names.
    const Feature features[] = {
        {"mmx", has_mmx, __builtin_cpu_supports("mmx") != 0},
        {"sse2", has_sse2, __builtin_cpu_supports("sse2") != 0},
        {"ssse3", has_ssse3, __builtin_cpu_supports("ssse3") != 0},
        {"sse4.1", has_sse41, __builtin_cpu_supports("sse4.1") != 0},
        {"sse4.2", has_sse42, __builtin_cpu_supports("sse4.2") != 0},
        {"avx2", has_avx2, __builtin_cpu_supports("avx2") != 0},
    };
    // The best level this processor runs: AVX2 with SSSE3, then SSSE3 whatever
    // else it has, then SSE2.
    const SimdLevel best = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("ssse3") ? SimdLevel::AVX2
        : __builtin_cpu_supports("ssse3") ? SimdLevel::SSSE3
        : __builtin_cpu_supports("sse2")  ? SimdLevel::SSE2
                                          : SimdLevel::Portable;
#else
    // Without the x86 variants nothing is asked and every feature is absent.
    const Feature features[]
        = {{"mmx", has_mmx, false}, {"sse2", has_sse2, false}, {"ssse3", has_ssse3, false},
            {"sse4.1", has_sse41, false}, {"sse4.2", has_sse42, false}, {"avx2", has_avx2, false}};
    const SimdLevel best = SimdLevel::Portable;
#endif
    for (const Feature& f : features)
        EXPECT_EQ(f.present ? 1 : 0, f.test()) << f.name;
    EXPECT_EQ(best, detectedSimdLevel());
    EXPECT_EQ(best, availableSimdLevels().back());
}

TEST(Cpu, ForcedLevelWinsUntilReleased)
{
    const SimdLevel detected = detectedSimdLevel();
    for (SimdLevel level : availableSimdLevels()) {
        {
            ScopedSimdLevel outer(level);
            EXPECT_EQ(selectedSimdLevel(), level);
            {
                ScopedSimdLevel inner(SimdLevel::Portable);
                EXPECT_EQ(selectedSimdLevel(), SimdLevel::Portable);
            }
            EXPECT_EQ(selectedSimdLevel(), level);
        }
        EXPECT_EQ(selectedSimdLevel(), detected);
    }
}

} // namespace
} // namespace jyv
