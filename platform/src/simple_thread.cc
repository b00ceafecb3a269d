/*
 * Runs a pp::SimpleThread: the thread owns a message loop made at construction, and Start spawns a
 * std::thread that attaches that loop, runs either the given function or the loop itself, then
 * detaches it. Join posts a destroying quit and waits for the thread; the destructor joins a
 * started thread or destroys the loop of one that never started.
 */
#include "ppapi/utility/threading/simple_thread.h"

#include <system_error>

#include "browser_state.h"
#include "message_loop_impl.h"

namespace pp {

namespace {

struct ThreadStart {
  MessageLoop loop;
  SimpleThread::ThreadFunc func;
  void* user_data;
};

// Takes its start data by value, so the copied MessageLoop keeps the loop alive for the thread's
// whole life.
void ThreadMain(ThreadStart start) {
  start.loop.AttachToCurrentThread();
  if (start.func) {
    start.func(start.loop, start.user_data);
  } else {
    start.loop.Run();
  }
  start.loop.impl()->DetachFromCurrentThread();
}

}  // namespace

SimpleThread::SimpleThread(const InstanceHandle& instance)
    : instance_(instance), message_loop_(instance) {}

SimpleThread::SimpleThread(const InstanceHandle& instance, size_t) : SimpleThread(instance) {}

SimpleThread::~SimpleThread() {
  if (thread_.joinable()) {
    Join();
  } else {
    message_loop_.impl()->Destroy();  // drops work posted to a thread never started
  }
}

bool SimpleThread::Start() { return StartWithFunction(nullptr, nullptr); }

bool SimpleThread::StartWithFunction(ThreadFunc func, void* user_data) {
  if (started_) return false;
  // An injected start failure is consumed before any thread is made.
  if (pp_stub::ConsumeThreadStartFailure()) return false;
  try {
    thread_ = std::thread(ThreadMain, ThreadStart{message_loop_, func, user_data});
  } catch (const std::system_error&) {
    return false;  // the system has no thread to spare
  }
  started_ = true;
  return true;
}

bool SimpleThread::Join() {
  if (!thread_.joinable()) return false;
  // The destroying quit ends Run and refuses later posts; a thread function that never runs the
  // loop is only waited for, not stopped.
  message_loop_.PostQuit(true);
  thread_.join();
  return true;
}

}  // namespace pp
