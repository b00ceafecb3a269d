// A one-shot signal with which a thread waits until a worker has run
// everything posted to it before the signal: the waiter posts a callback
// carrying the signal to the worker's loop and waits; the worker's loop runs
// its work in order, so the callback's Signal marks the queue as drained.
#ifndef RECORDING_SRC_THREAD_SIGNAL_H_
#define RECORDING_SRC_THREAD_SIGNAL_H_

#include <condition_variable>
#include <mutex>

#include "ppapi/cpp/completion_callback.h"
#include "ppapi/utility/threading/simple_thread.h"

struct ThreadSignal {
  std::mutex mutex;
  std::condition_variable condition;
  bool signalled = false;

  // Worker side. A null signal leaves a line on the trace stream.
  static void Signal(ThreadSignal* signal);
  // Waiter side: blocks until signalled, then resets the flag.
  void Wait();
};

// Posts `callback` (a DoThreadSignal of the caller's) to the running thread's loop
// and waits for it to signal `signal`. Returns at once, without waiting,
// when the post is refused.
void DrainThread(pp::SimpleThread& thread, const pp::CompletionCallback& callback,
                 ThreadSignal& signal);

#endif  // RECORDING_SRC_THREAD_SIGNAL_H_
