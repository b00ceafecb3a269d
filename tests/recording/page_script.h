// Page script lines for end-to-end runs through vantle_host.
#ifndef TESTS_RECORDING_PAGE_SCRIPT_H_
#define TESTS_RECORDING_PAGE_SCRIPT_H_

#include <string>

#include <nlohmann/json.hpp>

namespace recording_test {

inline nlohmann::json Action(const std::string& action,
                             const nlohmann::json& data = nlohmann::json::object()) {
  return {{"action", action}, {"data", data}};
}

// Waits for `count` page messages holding everything in `match`.
inline nlohmann::json WaitFor(const nlohmann::json& match, int count = 1) {
  return {{"$host", "waitFor"}, {"match", match}, {"count", count}, {"timeoutMs", 60000}};
}

// Waits for the completion or event of that name.
inline nlohmann::json WaitForEvent(const std::string& event) { return WaitFor({{"event", event}}); }

}  // namespace recording_test

#endif  // TESTS_RECORDING_PAGE_SCRIPT_H_
