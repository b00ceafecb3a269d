#include "cpu.h"

#include <gtest/gtest.h>

namespace jyv {
namespace {

TEST(Cpu, LevelChoiceFollowsTheFeatures)
{
    struct Case {
        bool sse2, ssse3;
        SimdLevel expected;
    };
    const Case cases[] = {
        {false, false, SimdLevel::Portable},
        {true, false, SimdLevel::SSE2},
        {true, true, SimdLevel::SSSE3},
        {false, true, SimdLevel::SSSE3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseSimdLevel(c.sse2, c.ssse3), c.expected) << c.sse2 << c.ssse3;
}

TEST(Cpu, DetectedLevelMatchesTheFeatureFlags)
{
    EXPECT_EQ(detectedSimdLevel(), chooseSimdLevel(has_sse2(), has_ssse3()));
#if JYV_X86_VARIANTS && defined(__x86_64__)
    // SSE2 belongs to the x86-64 baseline.
    EXPECT_EQ(has_sse2(), 1);
    EXPECT_EQ(has_mmx(), 1);
#endif
#if !JYV_X86_VARIANTS
    EXPECT_EQ(detectedSimdLevel(), SimdLevel::Portable);
    EXPECT_EQ(availableSimdLevels(), std::vector<SimdLevel>{SimdLevel::Portable});
#endif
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
