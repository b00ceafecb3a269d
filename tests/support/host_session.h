// Runs the host program while the test feeds it the page script line by line
// and reads its output as it comes, for tests that act between two lines of
// a script: cutting a file the module has open, looking at the running
// process.
#ifndef TESTS_SUPPORT_HOST_SESSION_H_
#define TESTS_SUPPORT_HOST_SESSION_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/host_run.h"
#include "support/temp_dir.h"

namespace vantle_test {

class HostSession {
 public:
  // Starts vantle_host over `persistent_dir` with --settle-ms 50 --timeout
  // 120 and `args` after, reading its script from standard input.
  explicit HostSession(const std::string& persistent_dir,
                       const std::vector<std::string>& args = {});
  // Kills the host when the test did not finish it.
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // The host's process id; -1 when it did not start.
  pid_t pid() const { return pid_; }
  // Hands the host script lines.
  void Send(const std::vector<nlohmann::json>& lines);
  // Reads the host's output until a line holding every key and value of
  // `match` (as JsonContains) has come, e.g. {"$page": {"event":
  // "loadComplete"}}; false when the output ends or timeout_ms pass first.
  bool ReadUntil(const nlohmann::json& match, int timeout_ms = 60000);
  // Reads the host's output to its end; false when it has not ended within
  // timeout_ms (some process still holds it open).
  bool ReadToEnd(int timeout_ms);
  // The output lines read so far.
  const std::vector<nlohmann::json>& lines() const { return result_.lines; }
  // Ends the script, waits for the host to exit and returns all it printed.
  HostResult Finish();

 private:
  // Reads what the host printed within timeout_ms into lines_; false at the
  // end of its output or on time-out.
  bool ReadSome(int timeout_ms);
  void CloseScript();

  TempDir scratch_{"vantle-host-session"};
  pid_t pid_ = -1;
  int script_fd_ = -1;
  int output_fd_ = -1;
  std::string pending_;  // a line read in part
  HostResult result_;
  size_t matched_ = 0;  // lines of result_ that ReadUntil has looked at
};

}  // namespace vantle_test

#endif  // TESTS_SUPPORT_HOST_SESSION_H_
