/*
 * Checks the readers that turn page message values into native ones. Each returns a Result whose
 * code is none on success, or parameterError with the detail text "<name> must be a <kind>".
 */
#include <gtest/gtest.h>

#include "module/page_values.h"

namespace {

std::string Details(const Result& r) { return r.details; }

TEST(PageValuesTest, IntegersAreWholeNumbersHeldToTheInt32Range) {
  // Whole-valued doubles count as integers, and out-of-range ones saturate: 1e12 becomes INT32_MAX
  // and -1e308 becomes INT32_MIN. Fractions, strings, booleans, null and undefined are rejected.
  struct Case {
    pp::Var value;
    bool ok;
    int32_t read;
  } cases[] = {
      {pp::Var(16), true, 16},
      {pp::Var(-4), true, -4},
      {pp::Var(30.0), true, 30},
      {pp::Var(1e12), true, INT32_MAX},
      {pp::Var(-1e308), true, INT32_MIN},
      {pp::Var(16.5), false, 0},
      {pp::Var("16"), false, 0},
      {pp::Var(true), false, 0},
      {pp::Var(pp::Var::Null()), false, 0},
      {pp::Var(), false, 0},
  };
  for (const Case& c : cases) {
    int32_t read = 0;
    const Result r = ReadInteger(c.value, "grabFrame width", &read);
    EXPECT_EQ(r.code == none, c.ok) << c.value.DebugString();
    if (c.ok) {
      EXPECT_EQ(read, c.read) << c.value.DebugString();
    } else {
      EXPECT_EQ(r.code, parameterError);
      EXPECT_EQ(Details(r), "grabFrame width must be an integer");
    }
  }
}

TEST(PageValuesTest, NumbersStringsAndObjects) {
  double number = 0;
  // ReadNumber accepts an integer value too and reads it as a double, 3 as 3.0.
  EXPECT_EQ(ReadNumber(pp::Var(2.5), "seek time", &number).code, none);
  EXPECT_EQ(number, 2.5);
  EXPECT_EQ(ReadNumber(pp::Var(3), "seek time", &number).code, none);
  EXPECT_EQ(number, 3.0);
  EXPECT_EQ(Details(ReadNumber(pp::Var("3"), "seek time", &number)), "seek time must be a number");

  std::string text;
  EXPECT_EQ(ReadString(pp::Var("a.avi"), "load fileName", &text).code, none);
  EXPECT_EQ(text, "a.avi");
  EXPECT_EQ(Details(ReadString(pp::Var(42), "load fileName", &text)),
            "load fileName must be a string");

  pp::VarDictionary inner;
  inner.Set("width", 8);
  pp::VarDictionary read;
  // A dictionary value is read back with its keys intact.
  EXPECT_EQ(ReadDictionary(inner, "beginWrite video", &read).code, none);
  EXPECT_EQ(read.Get("width").AsInt(), 8);
  EXPECT_EQ(Details(ReadDictionary(pp::Var(1), "beginWrite video", &read)),
            "beginWrite video must be an object");
}

}  // namespace
