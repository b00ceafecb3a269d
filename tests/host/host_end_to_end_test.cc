// vantle_host end to end: what it does with script lines and runs that go
// wrong, whatever the module.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_run.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;

TEST(HostEndToEndTest, LinesNestedAnyDepthAreRefusedAndTheScriptGoesOn) {
  vantle_test::TempDir store("vantle-host-deep");
  const int depth = 100000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  const std::string deep_directive =
      R"({"$host":"switch","failMount":)" + std::string(depth, '{') + std::string(depth, '}') + "}";
  const std::string deep_message = R"({"action":"init","data":{"x":)" + deep + "}}";
  const vantle_test::HostResult run = vantle_test::RunHost(
      store.path(), {deep, deep_directive, deep_message, R"({"action":"init","data":{}})",
                     R"({"$host":"waitFor","match":{"event":"initComplete"}})"});
  EXPECT_EQ(run.exit_code, 1) << run.Dump();
  std::vector<json> errors;
  for (const json& line : run.lines) {
    if (line.value("$host", "") == "error") errors.push_back(line);
  }
  ASSERT_EQ(errors.size(), 3u) << run.Dump();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(errors[i]["line"], i + 1);
    EXPECT_EQ(errors[i]["text"], "nested deeper than 64 levels");
  }
  EXPECT_EQ(run.PageMatching({{"event", "initComplete"}}).size(), 1u) << "only the sane init ran";
}

TEST(HostEndToEndTest, WatchdogStopsARunThatHangs) {
  vantle_test::TempDir store("vantle-host-watchdog");
  const vantle_test::HostResult run = vantle_test::RunHost(
      store.path(), {R"({"$host":"waitFor","match":{"event":"never"},"timeoutMs":600000})"},
      {"--timeout", "1"});
  EXPECT_EQ(run.exit_code, 5) << run.Dump();
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.back(), json({{"$host", "timeout"}, {"watchdogSeconds", 1}}));
}

}  // namespace
