// A broken invariant of the codec ends the program with the report the C
// library's assert prints: program, file, line, function and condition.
#include "cpu.h"

#include "codec_core/PixelFormat.h"

#include <gtest/gtest.h>

#include <csignal>

namespace jyv {
namespace {

TEST(CodecAssertDeathTest, ReportsTheConditionAndAborts)
{
    EXPECT_EXIT(pixelFormatBytesPerPixel(PIXEL_FORMAT_NONE), testing::KilledBySignal(SIGABRT),
        "^codec_core_tests: [^\n]*PixelFormat\\.cpp:[0-9]+: int jyv::pixelFormatBytesPerPixel\\(PixelFormat\\): "
        "Assertion `0' failed\\.\n$");
    EXPECT_EXIT(test_cpuid_flag(4, 0), testing::KilledBySignal(SIGABRT),
        "cpu\\.cpp:[0-9]+: int jyv::test_cpuid_flag\\(int, int\\): "
        "Assertion `reg >= 0 && reg < 4 && bit >= 0 && bit < 32' failed\\.\n$");
}

} // namespace
} // namespace jyv
