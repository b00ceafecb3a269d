// The queue and runner behind pp::MessageLoop.
#ifndef PLATFORM_SRC_MESSAGE_LOOP_IMPL_H_
#define PLATFORM_SRC_MESSAGE_LOOP_IMPL_H_

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "pp_stub/resource_object.h"
#include "ppapi/cpp/completion_callback.h"

namespace pp_stub {

class WorkToken;

class MessageLoopImpl : public ResourceObject {
 public:
  using Clock = std::chrono::steady_clock;

  ~MessageLoopImpl() override;

  int32_t AttachToCurrentThread(const std::shared_ptr<MessageLoopImpl>& self);
  int32_t Run();
  // Queues the callback to run with `result` after the delay. Posted
  // without delay, it carries the token of the work that posts it, if any.
  int32_t Post(const pp::CompletionCallback& callback, int64_t delay_ms, int32_t result);
  int32_t PostQuit(bool should_destroy);

  // Runs one task that is due by `wait_until`, waiting for it up to then.
  // False when none ran. Only on the attached thread.
  bool RunOne(Clock::time_point wait_until);
  // Runs the first queued task that carries `token`, if one is due, leaving
  // every other task where it is. False when none ran. Only on the attached
  // thread.
  bool RunOneCarrying(const WorkToken* token);
  // Drops the queued work and takes no more.
  void Destroy();
  // Whether the loop takes no more work (Destroy, or a quit that destroys).
  bool IsDestroyed() const;
  // Forgets the attachment to the current thread.
  void DetachFromCurrentThread();

  static std::shared_ptr<MessageLoopImpl> Current();
  bool IsAttachedToCurrentThread() const;

 private:
  struct Task {
    pp::CompletionCallback callback;
    int32_t result;
    std::shared_ptr<WorkToken> token;  // null: the task carries none
  };
  using Key = std::pair<Clock::time_point, uint64_t>;

  // Takes the first task if it is due; needs lock_.
  bool TakeDueTask(Task* task);
  // Runs a taken task under its token, then releases its bound objects and
  // counts it done; without lock_.
  static void RunTask(Task& task);
  void DropQueue(std::unique_lock<std::mutex>& hold);

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::map<Key, Task> queue_;
  uint64_t next_sequence_ = 0;
  bool quit_ = false;
  bool destroy_on_quit_ = false;
  bool destroyed_ = false;
  bool running_ = false;
  bool attached_ = false;
  std::thread::id thread_;
};

// The main thread's loop (null when there is none).
std::shared_ptr<MessageLoopImpl> MainLoop();
void SetMainLoop(std::shared_ptr<MessageLoopImpl> loop);

}  // namespace pp_stub

#endif  // PLATFORM_SRC_MESSAGE_LOOP_IMPL_H_
