// The first failed write into a recording file, shared by the session's
// writers. Once a chunk could not be written the session is over: the
// writers take nothing more, the failure is told once (to the writer that
// met it, which returns it for the page, and to the listener, which ends the
// session), and the file's completion answers with it.
#ifndef RECORDING_SRC_WRITE_FAILURE_H_
#define RECORDING_SRC_WRITE_FAILURE_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "module/error_code.h"

class WriteFailure {
 public:
  using Listener = std::function<void()>;

  // `path` names the file in the texts.
  explicit WriteFailure(std::string path);

  // Set before the session's first write.
  void SetListener(Listener listener);

  // Records that `what` ("video frame 12", "a sound block") could not be
  // written. The first report returns the fileIoError for the page and calls
  // the listener; later ones return success, as the page has heard already.
  Result Report(const std::string& what);

  bool failed() const { return failed_.load(std::memory_order_acquire); }
  // The first failure, or success.
  Result result() const;

 private:
  const std::string path_;
  Listener listener_;
  std::atomic<bool> failed_{false};
  mutable std::mutex lock_;
  Result result_;  // guarded by lock_
};

#endif  // RECORDING_SRC_WRITE_FAILURE_H_
