/*
 * Counts a process's threads as the entries under its /proc task directory, and polls that count
 * until it reaches an expected value or ten seconds pass.
 */
#include "support/thread_count.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace vantle_test {

int ThreadCount(pid_t pid) {
  const std::string tasks =
      pid == 0 ? std::string("/proc/self/task") : "/proc/" + std::to_string(pid) + "/task";
  int count = 0;
  std::error_code error;
  // An unreadable directory or an iteration error ends the loop, so the entries counted so far are
  // returned, possibly 0.
  for (std::filesystem::directory_iterator it(tasks, error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count;
}

int ThreadCountOnceSettledAt(int expected, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int count = ThreadCount(pid);
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    count = ThreadCount(pid);
  }
  return count;
}

}  // namespace vantle_test
