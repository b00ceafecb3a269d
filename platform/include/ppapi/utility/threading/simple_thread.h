// A worker thread with its own message loop. The loop exists from
// construction, so work posted before Start is kept and runs once the thread
// runs. Destruction joins the thread.
#ifndef PPAPI_UTILITY_THREADING_SIMPLE_THREAD_H_
#define PPAPI_UTILITY_THREADING_SIMPLE_THREAD_H_

#include <stddef.h>

#include <thread>

#include "ppapi/cpp/instance_handle.h"
#include "ppapi/cpp/message_loop.h"

namespace pp {

class SimpleThread {
 public:
  typedef void (*ThreadFunc)(MessageLoop& message_loop, void* user_data);

  explicit SimpleThread(const InstanceHandle& instance);
  SimpleThread(const InstanceHandle& instance, size_t stack_size);
  virtual ~SimpleThread();
  SimpleThread(const SimpleThread&) = delete;
  SimpleThread& operator=(const SimpleThread&) = delete;

  // Starts the thread running its loop. False when it was started before or
  // when the thread cannot be made.
  bool Start();
  // Starts the thread running `func` with the loop attached.
  bool StartWithFunction(ThreadFunc func, void* user_data);
  // Quits the loop (dropping work still queued) and waits for the thread.
  // False when the thread is not running.
  bool Join();

  MessageLoop& message_loop() { return message_loop_; }

 private:
  InstanceHandle instance_;
  MessageLoop message_loop_;
  std::thread thread_;
  bool started_ = false;
};

}  // namespace pp

#endif  // PPAPI_UTILITY_THREADING_SIMPLE_THREAD_H_
