#pragma once

#include "cpu.h"

#include <gtest/gtest.h>

namespace jyv {

// Base of the tests that run once per instruction-set level this build and
// processor offer; the level is also forced for the codec's own lookups.
class AtEveryLevel : public ::testing::TestWithParam<SimdLevel> {
protected:
    SimdLevel level() const { return GetParam(); }

private:
    ScopedSimdLevel m_forced{GetParam()};
};

inline std::string levelName(const ::testing::TestParamInfo<SimdLevel>& info)
{
    return simdLevelName(info.param);
}

#define JYV_INSTANTIATE_AT_EVERY_LEVEL(suite)                                                                \
    INSTANTIATE_TEST_SUITE_P(Levels, suite, ::testing::ValuesIn(availableSimdLevels()), levelName)

} // namespace jyv
