/*
 * Implements both sides of the signal over a mutex and a condition variable, and DrainThread,
 * which posts a callback and blocks until that callback signals.
 */
#include "thread_signal.h"

#include "module/trace.h"
#include "ppapi/c/pp_errors.h"

void ThreadSignal::Signal(ThreadSignal* signal) {
  if (!signal) {
    TraceLine("doThreadSignal passed null signal object!");
    return;
  }
  std::lock_guard<std::mutex> hold(signal->mutex);
  signal->signalled = true;
  signal->condition.notify_all();
}

void ThreadSignal::Wait() {
  std::unique_lock<std::mutex> hold(mutex);
  // The predicate covers a signal sent before Wait began, and spurious wakeups.
  condition.wait(hold, [this] { return signalled; });
  // Reset so the next drain waits anew.
  signalled = false;
}

void DrainThread(pp::SimpleThread& thread, const pp::CompletionCallback& callback,
                 ThreadSignal& signal) {
  if (thread.message_loop().PostWork(callback) != PP_OK) return;
  signal.Wait();
}
