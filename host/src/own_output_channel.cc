/*
 * Whole-buffer writes and reads that retry after interruptions, shared by the host and its output
 * helper.
 */
#include "own_output_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace host {

namespace {

template <typename Write>
bool WriteEach(int fd, const void* data, size_t size, Write write_some) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write_some(bytes, size);
    if (written < 0 && errno == EINTR) continue;
    // The original standard output may have been handed over non-blocking.
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready = {fd, POLLOUT, 0};
      // Waits without limit until fd is writable; any other poll error reaches the failure below.
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    // A zero-byte write also fails, so the loop cannot spin.
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const void* data, size_t size) {
  return WriteEach(fd, data, size,
                   [fd](const char* bytes, size_t left) { return write(fd, bytes, left); });
}

bool SendAll(int socket, const void* data, size_t size) {
  return WriteEach(socket, data, size, [socket](const char* bytes, size_t left) {
    return send(socket, bytes, left, MSG_NOSIGNAL);
  });
}

bool ReadAll(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    // 0 is end of input, so a peer closing mid-message fails the read.
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

int OpenSavedFile(const char* path) {
  // Creates or truncates; the umask trims 0666.
  return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

}  // namespace host
