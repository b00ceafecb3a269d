/*
 * Checks that a failing PP_STUB_CHECK prints an assert-style message with the program, file,
 * function and expression, then aborts through SIGABRT.
 */
#include <csignal>

#include <gtest/gtest.h>

#include "check.h"

namespace {

TEST(CheckDeathTest, ReportsLikeAssertAndAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(PP_STUB_CHECK(1 + 1 == 3), testing::KilledBySignal(SIGABRT),
              "^platform_tests: [^\n]*check_test\\.cc:[0-9]+: virtual void "
              "\\{anonymous\\}::CheckDeathTest_ReportsLikeAssertAndAborts_Test::TestBody\\(\\): "
              "Assertion `1 \\+ 1 == 3' failed\\.\n$");
}

}  // namespace
