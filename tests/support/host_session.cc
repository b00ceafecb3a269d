/*
 * Keeps one host process running with its standard input and output on pipes, so a test can write
 * script lines with Send and read output lines as they arrive. ReadSome is the one reader: it
 * appends raw bytes to pending_ and moves each complete line into result_.lines. ReadUntil and
 * ReadToEnd loop over ReadSome with a deadline, and matched_ keeps ReadUntil from matching one
 * line twice across calls. Finish closes the script so the host sees end of input, reads to the
 * end, reaps the process and loads stderr from a scratch file. The destructor kills a host that
 * was not finished.
 */
#include "support/host_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

extern char** environ;

namespace vantle_test {

HostSession::HostSession(const std::string& persistent_dir, const std::vector<std::string>& args) {
  int script_pipe[2], output_pipe[2];
  // If a pipe fails, the session stays unstarted: pid_ and both descriptors stay -1, so Send and
  // the reads do nothing.
  if (pipe2(script_pipe, O_CLOEXEC) != 0) return;
  if (pipe2(output_pipe, O_CLOEXEC) != 0) {
    close(script_pipe[0]);
    close(script_pipe[1]);
    return;
  }
  std::vector<std::string> argv = {HostProgram(), "--persistent-dir", persistent_dir, "--settle-ms",
                                   "50",          "--timeout",        "120"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  const std::string err_path = scratch_.File("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // O_CLOEXEC keeps the child from inheriting the parent's pipe ends. dup2 clears that flag on the
  // copies it makes at 0 and 1, so the host keeps only those.
  posix_spawn_file_actions_adddup2(&actions, script_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output_pipe[1], 1);
  // Stderr goes to a file rather than a pipe, so the host never blocks on it while the test is not
  // reading.
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // After a failed spawn the pipes are still kept, so writes fail and reads see end of file at
  // once.
  if (posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends. Otherwise the output pipe would never reach end of file
  // while this process held a writer.
  close(script_pipe[0]);
  close(output_pipe[1]);
  script_fd_ = script_pipe[1];
  output_fd_ = output_pipe[0];
  // A host that ended early must not take the test with it.
  signal(SIGPIPE, SIG_IGN);
}

HostSession::~HostSession() {
  CloseScript();
  if (output_fd_ >= 0) close(output_fd_);
  if (pid_ > 0) {
    // SIGKILL is sent even if the host is about to exit on its own; waitpid then reaps it.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void HostSession::Send(const std::vector<nlohmann::json>& lines) {
  std::string text;
  for (const nlohmann::json& line : lines) text += line.dump() + "\n";
  // Loops over partial writes. A write error, such as EPIPE once the host has gone, drops the rest
  // of the text.
  for (size_t done = 0; script_fd_ >= 0 && done < text.size();) {
    const ssize_t n = write(script_fd_, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

bool HostSession::ReadSome(int timeout_ms) {
  if (output_fd_ < 0) return false;
  pollfd fd = {output_fd_, POLLIN, 0};
  // Zero means a time-out and a negative result a poll error; both return false and leave the
  // descriptor open.
  if (poll(&fd, 1, timeout_ms) <= 0) return false;
  char buffer[65536];
  const ssize_t n = read(output_fd_, buffer, sizeof buffer);
  // End of file or a read error closes the output for good, and later calls return false at once.
  if (n <= 0) {
    close(output_fd_);
    output_fd_ = -1;
    return false;
  }
  pending_.append(buffer, static_cast<size_t>(n));
  // Each complete line is parsed and erased, while a partial last line waits in pending_ for the
  // next read. Empty lines are dropped.
  for (size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
    if (end > 0)
      result_.lines.push_back(nlohmann::json::parse(pending_.substr(0, end), nullptr, false));
  }
  return true;
}

bool HostSession::ReadUntil(const nlohmann::json& match, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Resumes after the last line looked at, so each matching line satisfies at most one
    // ReadUntil.
    for (; matched_ < result_.lines.size(); ++matched_) {
      if (JsonContains(result_.lines[matched_], match)) {
        ++matched_;
        return true;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A remainder of zero or less is never passed to poll, where a negative value would mean
    // waiting forever.
    if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
  }
}

bool HostSession::ReadToEnd(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (output_fd_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The result is ignored. The loop ends only when ReadSome closes output_fd_ at end of file, or
    // when the deadline passes.
    ReadSome(static_cast<int>(left.count()));
  }
  return true;
}

void HostSession::CloseScript() {
  if (script_fd_ >= 0) close(script_fd_);
  script_fd_ = -1;
}

HostResult HostSession::Finish() {
  CloseScript();
  // A timeout of -1 blocks until the host closes its output.
  while (ReadSome(-1)) {
  }
  if (pid_ > 0) {
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status))
      result_.exit_code = WEXITSTATUS(status);
    // pid_ is cleared so the destructor does not kill or wait on a process already reaped.
    pid_ = -1;
  }
  std::ifstream err(scratch_.File("stderr"));
  result_.err.assign(std::istreambuf_iterator<char>(err), {});
  return result_;
}

}  // namespace vantle_test
