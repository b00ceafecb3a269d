// The first failed write into a recording file, shared by the session's
// writers. Once a chunk could not be written the session is over: the
// writers take nothing more and the listener hears of it once, to end the
// session. What the page is told, and what the file keeps, is known only
// once the file has been completed, so the failure carries no text.
#ifndef RECORDING_SRC_WRITE_FAILURE_H_
#define RECORDING_SRC_WRITE_FAILURE_H_

#include <atomic>
#include <functional>
#include <vector>

class WriteFailure {
 public:
  using Listener = std::function<void()>;

  // While one lives on a thread, the listener calls of failures reported on
  // that thread wait until it goes, so that a caller holding a lock of its
  // own opens one before taking the lock and the listener runs without it.
  // Nested ones hand what they held to the outer one.
  class HoldReports {
   public:
    HoldReports();
    ~HoldReports();
    HoldReports(const HoldReports&) = delete;
    HoldReports& operator=(const HoldReports&) = delete;

   private:
    friend class WriteFailure;
    HoldReports* outer_;
    std::vector<Listener> held_;
  };

  // Set before the session's first write.
  void SetListener(Listener listener);

  // Records that a chunk could not be written. The first report calls the
  // listener (at once, or when the thread's HoldReports goes); later ones do
  // nothing.
  void Report();

  bool failed() const { return failed_.load(std::memory_order_acquire); }

 private:
  Listener listener_;
  std::atomic<bool> failed_{false};
};

#endif  // RECORDING_SRC_WRITE_FAILURE_H_
