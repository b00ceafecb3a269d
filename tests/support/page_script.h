// Page script lines for end-to-end runs through vantle_host: a message to
// the module and the host's waits for replies.
#ifndef TESTS_SUPPORT_PAGE_SCRIPT_H_
#define TESTS_SUPPORT_PAGE_SCRIPT_H_

#include <string>

#include <nlohmann/json.hpp>

namespace vantle_test {

inline nlohmann::json Action(const std::string& action,
                             const nlohmann::json& data = nlohmann::json::object()) {
  return {{"action", action}, {"data", data}};
}

// Waits for `count` page messages holding everything in `match`, for at most
// timeout_ms.
inline nlohmann::json WaitFor(const nlohmann::json& match, int count = 1, int timeout_ms = 60000) {
  return {{"$host", "waitFor"}, {"match", match}, {"count", count}, {"timeoutMs", timeout_ms}};
}

// Waits for the completion or event of that name.
inline nlohmann::json WaitForEvent(const std::string& event) { return WaitFor({{"event", event}}); }

}  // namespace vantle_test

#endif  // TESTS_SUPPORT_PAGE_SCRIPT_H_
