#include "write_failure.h"

#include <utility>

WriteFailure::WriteFailure(std::string path) : path_(std::move(path)) {}

void WriteFailure::SetListener(Listener listener) { listener_ = std::move(listener); }

Result WriteFailure::Report(const std::string& what) {
  Result first;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (failed_.load(std::memory_order_relaxed)) return Result();
    result_ = Result(fileIoError, "Could not write " + what + " to the recording file " + path_ +
                                      "; the recording ended there and keeps what was written "
                                      "before");
    first = result_;
    failed_.store(true, std::memory_order_release);
  }
  if (listener_) listener_();
  return first;
}

Result WriteFailure::result() const {
  std::lock_guard<std::mutex> hold(lock_);
  return result_;
}
