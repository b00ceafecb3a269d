/*
 * Tests small helpers: EnsureKeys for required dictionary keys, ParseCommandString for commands
 * split on a separator, ToInt for saturating number parsing, ReadFileIntoVarArrayBuffer for
 * whole-file reads, and TimerX's clocks with a replaceable time source.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "module/timerx.h"
#include "module/util.h"
#include "support/temp_dir.h"

namespace {

TEST(EnsureKeysTest, NamesTheFirstMissingKey) {
  pp::VarDictionary width_only;
  width_only.Set("width", 1);
  pp::VarDictionary both;
  both.Set("width", 1);
  both.Set("height", pp::Var(pp::Var::Null()));
  // Keys are checked in argument order, and the first missing one is returned. nullptr arguments
  // are skipped and up to six keys are taken; with no keys, or all of them present, the result is
  // empty.
  EXPECT_EQ(EnsureKeys(width_only, "width", "height"), "height");
  EXPECT_EQ(EnsureKeys(pp::VarDictionary(), "width", "height"), "width");
  EXPECT_EQ(EnsureKeys(both, "width", "height"), "") << "a null value counts as present";
  EXPECT_EQ(EnsureKeys(both, nullptr, "height", nullptr, "width"), "");
  EXPECT_EQ(EnsureKeys(both, "width", "height", "width", "height", "width", "sixth"), "sixth");
  EXPECT_EQ(EnsureKeys(both), "");
}

TEST(ParseCommandStringTest, SkipsEmptyPieces) {
  // Empty pieces between separators are dropped. The first piece left is the command and the rest
  // are arguments, so "a,b,,c," gives arguments b and c.
  ParsedCommand parsed = ParseCommandString("  play  now", ' ');
  EXPECT_EQ(parsed.command, "play");
  EXPECT_EQ(parsed.arguments, std::vector<std::string>{"now"});
  EXPECT_EQ(ParseCommandString("", ' ').command, "");
  EXPECT_EQ(ParseCommandString("a,b,,c,", ',').arguments, (std::vector<std::string>{"b", "c"}));
}

TEST(ToIntTest, ReadsTheLeadingNumberAndSaturates) {
  EXPECT_EQ(ToInt("42abc"), 42);
  EXPECT_EQ(ToInt("  -7"), -7);
  EXPECT_EQ(ToInt("x1"), 0);
  // Values out of range saturate to the int32 limits instead of wrapping.
  EXPECT_EQ(ToInt("99999999999999999999"), 2147483647);
  EXPECT_EQ(ToInt("-99999999999999999999"), -2147483647 - 1);
}

TEST(ReadFileTest, WholeFileOrAnEmptyBuffer) {
  vantle_test::TempDir scratch("vantle-read");
  const std::string path = scratch.File("bytes.bin");
  std::ofstream(path, std::ios::binary) << std::string("abc\0def", 7);
  pp::VarArrayBuffer bytes = ReadFileIntoVarArrayBuffer(path);
  ASSERT_EQ(bytes.ByteLength(), 7u);
  EXPECT_EQ(std::string(static_cast<char*>(bytes.Map()), 7), std::string("abc\0def", 7));
  EXPECT_EQ(ReadFileIntoVarArrayBuffer(scratch.File("missing.bin")).ByteLength(), 0u);
  // A path that climbs out of /persistent gives an empty buffer, just as a missing file does.
  EXPECT_EQ(ReadFileIntoVarArrayBuffer("/persistent/../etc/passwd").ByteLength(), 0u);
}

double FixedTime() { return 1234.5; }

TEST(TimerXTest, TimeOfDayAndASettableSource) {
  // The result is seconds plus microseconds over a million, so 12 and 500000 give 12.5.
  EXPECT_DOUBLE_EQ(TimerX::TimeOfDaySeconds(12, 500000), 12.5);
  const double before = TimerX::monotonic_time();
  EXPECT_LE(before, TimerX::monotonic_time());
  EXPECT_GT(TimerX::current_time(), 1.0e9) << "seconds since 1970";
  // A set source replaces both the wall clock and the monotonic clock. Passing nullptr restores
  // the real clocks and must happen before the test ends, or later tests see fixed time.
  TimerX::SetTimeSource(&FixedTime);
  EXPECT_EQ(TimerX::current_time(), 1234.5);
  EXPECT_EQ(TimerX::monotonic_time(), 1234.5);
  TimerX::SetTimeSource(nullptr);
  EXPECT_GT(TimerX::current_time(), 1.0e9);
}

}  // namespace
