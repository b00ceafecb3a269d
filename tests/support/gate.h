// A gate that holds the threads passing it until it is opened, so a test can
// keep a worker busy while work piles up behind it.
#ifndef TESTS_SUPPORT_GATE_H_
#define TESTS_SUPPORT_GATE_H_

#include <condition_variable>
#include <mutex>

namespace vantle_test {

class Gate {
 public:
  // Counts the caller in, then waits until the gate is open.
  void Pass() {
    std::unique_lock<std::mutex> hold(lock_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(hold, [this] { return open_; });
  }
  // Waits until `count` callers have come to the gate.
  void WaitForEntries(int count) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return entered_ >= count; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool open_ = false;
};

}  // namespace vantle_test

#endif  // TESTS_SUPPORT_GATE_H_
