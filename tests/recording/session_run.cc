/*
 * Finishes a recording session's script and runs it through the host; the host's result is stored
 * in `*run` before any check, so a caller whose assertion failed can still dump it.
 */
#include "session_run.h"

#include <gtest/gtest.h>

#include "support/page_script.h"

namespace recording_test {

void RunToCompletedRecording(const std::string& store, std::vector<nlohmann::json> script,
                             vantle_test::HostResult* run, const std::vector<nlohmann::json>& after,
                             const std::vector<std::string>& args) {
  script.push_back(vantle_test::Action("endWrite"));
  script.push_back(vantle_test::WaitForEvent("endWriteComplete"));
  script.insert(script.end(), after.begin(), after.end());
  *run = vantle_test::RunHostJson(store, script, args);
  ASSERT_EQ(run->exit_code, 0) << run->Dump();
  // Exactly one answer is required, so a second completion also fails the test, as does one whose
  // errorCode is anything but "none".
  ASSERT_EQ(run->PageMatching({{"event", "endWriteComplete"}, {"errorCode", "none"}}).size(), 1u)
      << run->Dump();
}

}  // namespace recording_test
