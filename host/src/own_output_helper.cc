// The output helper: the host's program started again with no file size
// limit, copying the host's standard output and error to the original ones
// and writing the files the host saves. It ends when the host has closed
// its ends, by FinishOwnOutput or by dying, so whatever the host wrote
// before is written out either way.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "host/own_output.h"
#include "own_output_channel.h"
#include "unique_fd.h"

namespace host {

namespace {

// How long a save still being written when the host's output has ended may
// take to finish. One whose bytes all came is written in far less; one that
// waits on its file (a FIFO nobody reads) would hold the helper for ever.
constexpr std::chrono::seconds kUnfinishedSaveGrace(2);

bool g_helper_entry_checked = false;

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) >= 0; }

bool Is(int fd, mode_t type) {
  struct stat status;
  return fstat(fd, &status) == 0 && (status.st_mode & S_IFMT) == type;
}

enum class Copied { kSome, kEnd, kReaderGone };

// Copies what came on `from` to `to`: kEnd at the end of `from`. A
// destination that refuses bytes loses them, but the pipe is still drained
// so the host never blocks on it; only a destination whose reader went away
// (kReaderGone) takes nothing more at all.
Copied Copy(int from, int to) {
  char buffer[65536];
  ssize_t got;
  do {
    got = read(from, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return Copied::kEnd;
  if (!WriteAll(to, buffer, static_cast<size_t>(got)) && errno == EPIPE) return Copied::kReaderGone;
  return Copied::kSome;
}

// Serves one request to save a file; false when the channel ended or broke.
// A file that cannot be written is answered as not saved, and its bytes are
// still read, so the next request finds the channel whole.
bool Save(int channel) {
  SaveRequest request;
  if (!ReadAll(channel, &request, sizeof request) || request.path_size > kMaxPathSize) return false;
  std::string path(request.path_size, '\0');
  if (!ReadAll(channel, &path[0], path.size())) return false;
  UniqueFd file(OpenSavedFile(path.c_str()));
  bool saved = file.valid();
  char buffer[65536];
  for (uint64_t left = request.data_size; left > 0;) {
    const size_t part = static_cast<size_t>(std::min<uint64_t>(left, sizeof buffer));
    if (!ReadAll(channel, buffer, part)) return false;
    if (saved) saved = WriteAll(file.get(), buffer, part);
    left -= part;
  }
  if (file.valid() && close(file.Release()) != 0) saved = false;
  const uint8_t answer = saved ? kSaved : kNotSaved;
  return SendAll(channel, &answer, 1);
}

// Serves the save requests on a thread of its own: a save that waits on its
// file must not stop the copying of the host's output.
class Saver {
 public:
  Saver() : thread_([this] { Run(); }) {}
  ~Saver() {
    if (thread_.joinable()) thread_.join();
  }
  Saver(const Saver&) = delete;
  Saver& operator=(const Saver&) = delete;

  // True once the channel has ended and the last save is done, within
  // `timeout`.
  bool EndsWithin(std::chrono::nanoseconds timeout) {
    std::unique_lock<std::mutex> hold(lock_);
    return ended_changed_.wait_for(hold, timeout, [this] { return ended_; });
  }

 private:
  void Run() {
    while (Save(kHelperChannel)) {
    }
    close(kHelperChannel);
    std::lock_guard<std::mutex> hold(lock_);
    ended_ = true;
    ended_changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable ended_changed_;
  bool ended_ = false;
  std::thread thread_;  // last: it runs on the members above
};

// Copies the host's output pipes to the original descriptors until the host
// has closed its ends of them. When an original's reader goes away, its
// pipe is closed here, so that the host's next write to it meets the
// closed pipe as a write to the original itself would, and *cut is set.
bool CopyOutput(bool own_stderr_pipe, bool* cut) {
  pollfd ends[] = {{kHelperStdoutPipe, POLLIN, 0},
                   {own_stderr_pipe ? kHelperStderrPipe : -1, POLLIN, 0}};
  int open_ends = own_stderr_pipe ? 2 : 1;
  while (open_ends > 0) {
    if (poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (pollfd& end : ends) {
      if (end.fd < 0 || end.revents == 0) continue;
      const Copied copied = Copy(end.fd, end.fd == kHelperStdoutPipe ? 1 : 2);
      if (copied == Copied::kReaderGone) *cut = true;
      if (copied != Copied::kSome) {
        close(end.fd);
        end.fd = -1;
        --open_ends;
      }
    }
  }
  return true;
}

int Serve() {
  // The marker alone, set by someone else, must not make the program serve
  // descriptors that are not the host's.
  const bool own_stderr_pipe = IsOpen(kHelperStderrPipe);
  if (!Is(kHelperStdoutPipe, S_IFIFO) || (own_stderr_pipe && !Is(kHelperStderrPipe, S_IFIFO)) ||
      !Is(kHelperChannel, S_IFSOCK)) {
    std::fprintf(stderr, "vantle_host: %s is set, but no host handed its output over\n",
                 kOutputHelperMarker);
    return 1;
  }
  // The helper starts before the host sets a limit, but a soft limit it
  // inherited would cut the host's output all the same; only a hard limit,
  // which the run was given from outside, stays.
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Past such a limit a write fails (and a save is answered as failed)
  // instead of the signal ending the helper with the host's output.
  signal(SIGXFSZ, SIG_IGN);
  // A Ctrl-C or a kill meant for the run reaches the host too; the helper
  // then writes what the host left and ends when the host's ends close.
  for (const int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) signal(number, SIG_IGN);
  // A reader that went away (a host killed before its answer, a FIFO or
  // pipe closed) fails that one write; the rest of the host's output is
  // still written, and the host learns of a cut output from the exit
  // status.
  signal(SIGPIPE, SIG_IGN);

  Saver saver;
  bool cut = false;
  const bool copied = CopyOutput(own_stderr_pipe, &cut);
  // The host's output is all written; a save still going is one the host
  // is no longer waiting for.
  if (!saver.EndsWithin(kUnfinishedSaveGrace)) std::_Exit(1);
  if (cut) return kHelperOutputCut;
  return copied ? 0 : 1;
}

}  // namespace

bool HelperEntryChecked() { return g_helper_entry_checked; }

bool RunAsOutputHelper(int* exit_code) {
  g_helper_entry_checked = true;
  const char* marker = std::getenv(kOutputHelperMarker);
  if (marker == nullptr || std::strcmp(marker, kOutputHelperValue) != 0) return false;
  *exit_code = Serve();
  return true;
}

}  // namespace host
