// The host's standard output: one JSON object per line, flushed, from any
// thread. It also keeps the page messages for "waitFor".
#ifndef HOST_OUTPUT_H_
#define HOST_OUTPUT_H_

#include <condition_variable>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

namespace host {

class Output {
 public:
  void Line(const nlohmann::json& object);
  // Prints `object` as the run's last line and ends the process with
  // `exit_code` once all of the host's output is written. No other line
  // starts after it, so none is left half written.
  [[noreturn]] void LastLine(const nlohmann::json& object, int exit_code);
  // Prints {"$page": message} and keeps the message.
  void PageMessage(const nlohmann::json& message);

  // Waits until `count` page messages that match `pattern` have arrived
  // after the ones earlier waits consumed; consumes them, and every message
  // before them. False on timeout.
  bool WaitFor(const nlohmann::json& pattern, int count, int timeout_ms);

 private:
  // Prints one line; the caller holds print_lock_.
  static void Print(const nlohmann::json& object);

  std::mutex print_lock_;
  std::mutex page_lock_;
  std::condition_variable page_arrived_;
  std::vector<nlohmann::json> page_messages_;  // not yet consumed
};

}  // namespace host

#endif  // HOST_OUTPUT_H_
