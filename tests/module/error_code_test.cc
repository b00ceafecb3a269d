/*
 * Tests for the error helpers. ErrorCodeToString names codes 0 to 7 and returns "unknownError" for
 * values outside that range. Result stores a code with details cut to at most 255 bytes without
 * splitting a character, and trace accepts any output while staying good.
 */
#include <string>

#include <gtest/gtest.h>

#include "module/error_code.h"
#include "module/trace.h"

namespace {

TEST(ResultTest, ErrorCodeTexts) {
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {{0, "none"},           {1, "fileIoError"},      {2, "ppapiError"},
               {3, "parameterError"}, {4, "videoWriterError"}, {5, "playbackError"},
               {6, "unknownError"},   {7, "internalError"},    {8, "unknownError"},
               {-1, "unknownError"},  {1000, "unknownError"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorCodeToString(static_cast<ErrorCode>(c.code)), c.text) << c.code;
  }
}

// With 300 bytes, 255 are kept. After 253 single bytes, the two-byte character fits in bytes 254
// and 255 and is kept, while the trailing "d" is dropped. A default Result has code 0 and empty
// details.
TEST(ResultTest, DetailsKeepAtMost255BytesWithoutSplittingACharacter) {
  const std::string e_acute = "\xC3\xA9";  // two bytes
  const struct {
    std::string text;
    std::string kept;
  } cases[] = {
      {"", ""},
      {std::string(255, 'a'), std::string(255, 'a')},
      {std::string(300, 'b'), std::string(255, 'b')},
      // 254 single bytes then a two-byte character: byte 255 would be its
      // first half, so the character goes whole.
      {std::string(254, 'c') + e_acute + "d", std::string(254, 'c')},
      {std::string(253, 'c') + e_acute + "d", std::string(253, 'c') + e_acute},
  };
  for (const auto& c : cases) {
    Result result(parameterError, c.text);
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(std::string(result.details), c.kept) << c.text.size();
  }
  Result success;
  EXPECT_EQ(success.code, 0);
  EXPECT_EQ(success.details[0], '\0');
}

TEST(TraceTest, DiscardsEverythingAndNeverFails) {
  trace << "text " << 42 << ' ' << 1.5 << std::endl;
  EXPECT_TRUE(trace.good());
  trace << std::string(10000, 'x') << std::flush;
  EXPECT_TRUE(trace.good());
}

}  // namespace
