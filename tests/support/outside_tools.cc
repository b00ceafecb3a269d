/*
 * Starts outside programs without a shell and collects what they print, and provides the two
 * probes the tool-requiring macro uses. RunCommand spawns the program found on PATH with standard
 * output and error on separate pipes, drains both together through Drain, then reaps the child.
 * ToolAvailable caches one probe run per program name behind a mutex.
 */
#include "support/outside_tools.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

extern char** environ;

namespace vantle_test {

namespace {

// Reads both pipes until they close, so neither can fill and stall the child.
void Drain(int out_fd, int err_fd, std::string* out, std::string* err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    // Blocks until either pipe has data or closes; a poll error ends the loop.
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // Hang-up and error also lead to a read, which returns 0 or fails, so the end is closed.
      // poll ignores a slot whose fd is -1.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

bool RunningInCi() {
  const char* ci = std::getenv("CI");
  // Any other value, or no CI variable at all, counts as not CI.
  return ci && std::strcmp(ci, "true") == 0;
}

bool ToolAvailable(const std::string& program) {
  static std::mutex lock;
  static std::map<std::string, bool> known;
  // The lock is held across the probe run, so two threads checking the same program for the first
  // time run it only once.
  std::lock_guard<std::mutex> hold(lock);
  auto it = known.find(program);
  if (it == known.end())
    it = known.emplace(program, RunCommand({program, "-version"}).exit_code == 0).first;
  return it->second;
}

CommandResult RunCommand(const std::vector<std::string>& argv) {
  CommandResult result;
  if (argv.empty()) return result;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write ends before draining; otherwise the pipes would never reach end of
  // file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  Drain(out_pipe[0], err_pipe[0], &result.out, &result.err);
  // After a failed spawn, the pipes have still closed and drained to empty, and exit_code stays
  // -1.
  if (spawned != 0) return result;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace vantle_test
