// Outside readers (ffmpeg, ffprobe) that tests check our files with.
//
// VANTLE_REQUIRE_TOOL("ffprobe") at the top of a test skips it when the
// program is missing, except under CI=true, where a missing reader fails the
// test: CI must never pass by skipping its outside checks.
#ifndef TESTS_SUPPORT_OUTSIDE_TOOLS_H_
#define TESTS_SUPPORT_OUTSIDE_TOOLS_H_

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantle_test {

// True when `program` runs ("<program> -version" exits with 0). Asked once
// per program.
bool ToolAvailable(const std::string& program);

// True when the environment says this is a CI run (CI=true).
bool RunningInCi();

struct CommandResult {
  int exit_code = -1;  // -1: could not start, or ended by a signal
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs a program with arguments, without a shell, and collects its output.
CommandResult RunCommand(const std::vector<std::string>& argv);

}  // namespace vantle_test

#define VANTLE_REQUIRE_TOOL(program)                                                 \
  do {                                                                               \
    if (!::vantle_test::ToolAvailable(program)) {                                    \
      if (::vantle_test::RunningInCi()) FAIL() << program << " is missing under CI"; \
      GTEST_SKIP() << program << " is not installed";                                \
    }                                                                                \
  } while (0)

#endif  // TESTS_SUPPORT_OUTSIDE_TOOLS_H_
