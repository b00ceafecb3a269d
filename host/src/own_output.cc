// The host's side of its output helper: starting it, handing it files to
// save, and waiting for it at the end.
#include "host/own_output.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "own_output_channel.h"
#include "unique_fd.h"

extern char** environ;

namespace host {

namespace {

// The descriptors the host makes for the helper are numbered from here on,
// above the numbers the helper gets them as, so that handing one over never
// replaces another that is still to be handed over.
constexpr int kFirstPrivateFd = 10;

// How long the end of the run waits for the helper to write out the host's
// output and end. It takes far less, also when it gives up a save that
// cannot finish; only original files that take no more bytes (a pipe
// nobody reads) hold it that long, and the host then ends without it.
constexpr std::chrono::seconds kHelperEndTimeout(10);

struct Helper {
  std::mutex start_lock;    // held while the helper starts or ends
  std::mutex request_lock;  // one request at a time on the channel
  // Set while the helper serves: saves go to it then, and only then take a
  // lock. Cleared before the channel is shut down at the end.
  std::atomic<bool> serving{false};
  pid_t pid = -1;
  // Shut down at the end but never closed: a save may still be using it.
  UniqueFd channel;
  // Copies of the original descriptors 1 and 2; invalid: that one was closed.
  UniqueFd original_stdout;
  UniqueFd original_stderr;
  bool finished = false;
};

// Never destroyed: a thread that ends the run may still use it while the
// main thread runs the exit handlers.
Helper& GetHelper() {
  static Helper& helper = *new Helper;
  return helper;
}

// `fd` renumbered from kFirstPrivateFd on, close-on-exec; `fd` is closed.
UniqueFd Private(int fd) {
  if (fd < 0) return UniqueFd();
  UniqueFd moved(fcntl(fd, F_DUPFD_CLOEXEC, kFirstPrivateFd));
  close(fd);
  return moved;
}

bool MakePipe(UniqueFd* read_end, UniqueFd* write_end) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  *read_end = Private(ends[0]);
  *write_end = Private(ends[1]);
  return read_end->valid() && write_end->valid();
}

bool MakeChannel(UniqueFd* host_end, UniqueFd* helper_end) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  *host_end = Private(ends[0]);
  *helper_end = Private(ends[1]);
  return host_end->valid() && helper_end->valid();
}

// A copy of descriptor `fd` to give back at the end; true also when `fd` is
// closed (the copy stays invalid).
bool KeepOriginal(int fd, UniqueFd* copy) {
  if (fcntl(fd, F_GETFD) < 0) return true;
  *copy = UniqueFd(fcntl(fd, F_DUPFD_CLOEXEC, kFirstPrivateFd));
  return copy->valid();
}

// Whether descriptors `a` and `b` are one file (the same open file, or the
// same file opened twice, as "> log 2>&1" or a terminal gives them).
bool SameFile(int a, int b) {
  struct stat first, second;
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

void GiveBack(UniqueFd* original, int fd) {
  if (original->valid()) {
    dup2(original->get(), fd);
  } else {
    close(fd);
  }
  original->Reset();
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Starts this program again as the helper, with the original descriptors 1
// and 2, the ends it serves and nothing else: an inherited end of any other
// pipe would keep that pipe open for as long as the helper runs.
// `stderr_pipe` -1: standard error comes on the standard output's pipe.
pid_t SpawnHelper(int stdout_pipe, int stderr_pipe, int channel) {
  SpawnActions actions;
  SpawnAttributes attributes;
  sigset_t none;
  sigemptyset(&none);
  // The script may come on standard input; the helper has no use for it.
  if (posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_adddup2(actions.get(), stdout_pipe, kHelperStdoutPipe) != 0 ||
      (stderr_pipe >= 0
           ? posix_spawn_file_actions_adddup2(actions.get(), stderr_pipe, kHelperStderrPipe)
           : posix_spawn_file_actions_addclose(actions.get(), kHelperStderrPipe)) != 0 ||
      posix_spawn_file_actions_adddup2(actions.get(), channel, kHelperChannel) != 0 ||
      posix_spawn_file_actions_addclosefrom_np(actions.get(), kHelperChannel + 1) != 0 ||
      posix_spawnattr_setsigmask(attributes.get(), &none) != 0 ||
      posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK) != 0) {
    return -1;
  }
  const std::string marker = std::string(kOutputHelperMarker) + "=" + kOutputHelperValue;
  const size_t name_size = std::strlen(kOutputHelperMarker);
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, kOutputHelperMarker, name_size) != 0 || (*entry)[name_size] != '=')
      environment.push_back(*entry);
  }
  environment.push_back(const_cast<char*>(marker.c_str()));
  environment.push_back(nullptr);
  // The host's own name, so that the helper shows as part of it.
  char* arguments[] = {program_invocation_name, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/proc/self/exe", actions.get(), attributes.get(), arguments,
                  environment.data()) != 0) {
    return -1;
  }
  return pid;
}

bool SaveDirectly(const char* path, std::initializer_list<FileBytes> parts) {
  UniqueFd file(OpenSavedFile(path));
  bool saved = file.valid();
  for (const FileBytes& part : parts) saved = saved && WriteAll(file.get(), part.data, part.size);
  return file.valid() && close(file.Release()) == 0 && saved;
}

// Waits until the helper `pid` has ended, for at most `timeout`: true, with
// its wait status, once it has.
bool WaitForEnd(pid_t pid, std::chrono::nanoseconds timeout, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const pid_t ended = waitpid(pid, status, WNOHANG);
    if (ended == pid) return true;
    if (ended < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Ends the process as a write to a pipe whose reader went away ends a
// program that does not handle SIGPIPE, whatever the host inherited for it.
[[noreturn]] void EndAsAClosedPipeWould() {
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe_signal, nullptr);
  raise(SIGPIPE);
  std::_Exit(128 + SIGPIPE);  // the status a shell shows for that end
}

}  // namespace

bool KeepOwnOutputApart() {
  Helper& helper = GetHelper();
  std::lock_guard<std::mutex> hold(helper.start_lock);
  if (helper.serving) return true;
  if (helper.finished || !HelperEntryChecked()) return false;
  // Two pipes copied apart would mix the order of what goes to one file.
  const bool one_file = SameFile(1, 2);
  UniqueFd stdout_read, stdout_write, stderr_read, stderr_write, host_end, helper_end;
  UniqueFd original_stdout, original_stderr;
  if (!MakePipe(&stdout_read, &stdout_write) ||
      (!one_file && !MakePipe(&stderr_read, &stderr_write)) ||
      !MakeChannel(&host_end, &helper_end) || !KeepOriginal(1, &original_stdout) ||
      !KeepOriginal(2, &original_stderr)) {
    return false;
  }
  const pid_t pid =
      SpawnHelper(stdout_read.get(), one_file ? -1 : stderr_read.get(), helper_end.get());
  if (pid < 0) return false;
  // What stdio holds was written before the switch: to the original files.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(stdout_write.get(), 1);
  dup2(one_file ? stdout_write.get() : stderr_write.get(), 2);
  helper.pid = pid;
  helper.channel = std::move(host_end);
  helper.original_stdout = std::move(original_stdout);
  helper.original_stderr = std::move(original_stderr);
  helper.serving = true;
  return true;
}

bool SaveFile(const std::string& path, std::initializer_list<FileBytes> parts) {
  // The name up to its first NUL, as the file streams the host used before
  // took it.
  const std::string name = path.c_str();
  if (name.size() > kMaxPathSize) return false;
  Helper& helper = GetHelper();
  if (!helper.serving) return SaveDirectly(name.c_str(), parts);
  std::unique_lock<std::mutex> hold(helper.request_lock);
  if (!helper.serving) {
    hold.unlock();
    return SaveDirectly(name.c_str(), parts);
  }
  SaveRequest request = {name.size(), 0};
  for (const FileBytes& part : parts) request.data_size += part.size;
  const int channel = helper.channel.get();
  bool sent =
      SendAll(channel, &request, sizeof request) && SendAll(channel, name.data(), name.size());
  for (const FileBytes& part : parts) sent = sent && SendAll(channel, part.data, part.size);
  uint8_t answer = kNotSaved;
  return sent && ReadAll(channel, &answer, 1) && answer == kSaved;
}

void FinishOwnOutput() {
  Helper& helper = GetHelper();
  // No lock when no helper runs: a run without one ends however its other
  // threads stand.
  if (!helper.serving) return;
  std::lock_guard<std::mutex> hold(helper.start_lock);
  if (!helper.serving) return;
  std::fflush(stdout);
  std::fflush(stderr);
  // The host's ends of the pipes close here: the helper writes out what
  // they still hold.
  GiveBack(&helper.original_stdout, 1);
  GiveBack(&helper.original_stderr, 2);
  // A save waiting on the helper (for a file that takes no bytes, a FIFO
  // nobody reads) holds the request lock; the shut-down channel fails it at
  // once instead. Later saves are written directly.
  helper.serving = false;
  shutdown(helper.channel.get(), SHUT_RDWR);
  int status = 0;
  const bool ended = WaitForEnd(helper.pid, kHelperEndTimeout, &status);
  helper.pid = -1;
  helper.finished = true;
  // Some of the host's output found its reader gone: a caller that checks
  // the status must see that, as it would without the helper.
  if (ended && WIFEXITED(status) && WEXITSTATUS(status) == kHelperOutputCut) {
    EndAsAClosedPipeWould();
  }
}

}  // namespace host
