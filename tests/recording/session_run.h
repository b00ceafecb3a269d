// Runs a page script that records one session through the host program,
// ending the session and checking that the recording was completed.
#ifndef TESTS_RECORDING_SESSION_RUN_H_
#define TESTS_RECORDING_SESSION_RUN_H_

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/host_run.h"

namespace recording_test {

// Appends "endWrite", a wait for its completion and then `after` to the
// script, runs it over `store` (the host given `args`), and fails the
// calling test (fatally: wrap the call in ASSERT_NO_FATAL_FAILURE) unless
// the host exited normally with "endWrite" completed without an error.
void RunToCompletedRecording(const std::string& store, std::vector<nlohmann::json> script,
                             vantle_test::HostResult* run,
                             const std::vector<nlohmann::json>& after = {},
                             const std::vector<std::string>& args = {});

}  // namespace recording_test

#endif  // TESTS_RECORDING_SESSION_RUN_H_
