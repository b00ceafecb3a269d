// A file descriptor that closes itself.
#ifndef HOST_SRC_UNIQUE_FD_H_
#define HOST_SRC_UNIQUE_FD_H_

#include <unistd.h>

namespace host {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  // Takes the other's descriptor and leaves the other at -1, so only one object ever closes it.
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up the descriptor without closing it; the caller then owns it, and this object holds -1.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes any held descriptor, then holds `fd`; the default -1 leaves it empty.
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace host

#endif  // HOST_SRC_UNIQUE_FD_H_
