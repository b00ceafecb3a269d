/*
 * Implements the per-thread message loop behind pp::MessageLoop. Tasks sit in a map keyed by due
 * time and a posting sequence number; Run repeatedly takes the first due task and waits on a
 * condition variable between tasks, while RunOne and RunOneCarrying run single tasks for callers
 * that pump the loop themselves. Each thread's current loop is a thread_local set by
 * AttachToCurrentThread, and the main loop is a global guarded by its own mutex. A task posted
 * without delay carries the poster's work token: Add is counted when it is queued, and Done once
 * its bound objects are released, whether it ran or was dropped.
 */
#include "ppapi/cpp/message_loop.h"

#include <vector>

#include "message_loop_impl.h"
#include "ppapi/c/pp_errors.h"
#include "work_token.h"

namespace pp_stub {

namespace {

// A strong reference, so a loop attached to a thread stays alive until it is detached, even after
// every pp::MessageLoop wrapping it is gone.
thread_local std::shared_ptr<MessageLoopImpl> t_current_loop;

std::mutex g_main_loop_lock;
std::shared_ptr<MessageLoopImpl> g_main_loop;

}  // namespace

std::shared_ptr<MessageLoopImpl> MainLoop() {
  std::lock_guard<std::mutex> hold(g_main_loop_lock);
  return g_main_loop;
}

void SetMainLoop(std::shared_ptr<MessageLoopImpl> loop) {
  std::lock_guard<std::mutex> hold(g_main_loop_lock);
  g_main_loop = std::move(loop);
}

MessageLoopImpl::~MessageLoopImpl() = default;

std::shared_ptr<MessageLoopImpl> MessageLoopImpl::Current() { return t_current_loop; }

bool MessageLoopImpl::IsAttachedToCurrentThread() const {
  std::lock_guard<std::mutex> hold(lock_);
  return attached_ && thread_ == std::this_thread::get_id();
}

int32_t MessageLoopImpl::AttachToCurrentThread(const std::shared_ptr<MessageLoopImpl>& self) {
  // A thread that already has a current loop cannot take a second one; the check under the lock
  // then refuses a loop already attached to some thread.
  if (t_current_loop) return PP_ERROR_INPROGRESS;
  std::lock_guard<std::mutex> hold(lock_);
  if (attached_) return PP_ERROR_INPROGRESS;
  attached_ = true;
  thread_ = std::this_thread::get_id();
  t_current_loop = self;
  return PP_OK;
}

void MessageLoopImpl::DetachFromCurrentThread() {
  // Only clears the thread_local when this loop is the calling thread's own; from any other thread
  // it just marks the loop unattached.
  if (t_current_loop.get() == this) t_current_loop.reset();
  std::lock_guard<std::mutex> hold(lock_);
  attached_ = false;
}

int32_t MessageLoopImpl::Post(const pp::CompletionCallback& callback, int64_t delay_ms,
                              int32_t result) {
  if (callback.IsBlocking()) return PP_ERROR_BADARGUMENT;
  // Only work due at once inherits the poster's token, so delayed work never counts toward the
  // poster's outstanding work.
  std::shared_ptr<WorkToken> token = delay_ms > 0 ? nullptr : CurrentWorkToken();
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (destroyed_) return PP_ERROR_FAILED;
    // A negative delay is treated as 0: a post with delay -5 is due now and runs after tasks
    // already due.
    const Clock::time_point due =
        Clock::now() + std::chrono::milliseconds(delay_ms > 0 ? delay_ms : 0);
    // Add is counted under the lock, before any runner can take the task and call Done on it;
    // Queued is reported only after the lock is released.
    if (token) token->Add();
    // The sequence number breaks ties, so two tasks due at the same instant run in posting order
    // and neither replaces the other in the map.
    queue_.emplace(Key(due, next_sequence_++), Task{callback, result, token});
    wake_.notify_all();
  }
  if (token) token->Queued();
  return PP_OK;
}

int32_t MessageLoopImpl::PostQuit(bool should_destroy) {
  std::lock_guard<std::mutex> hold(lock_);
  if (destroyed_) return PP_ERROR_FAILED;
  quit_ = true;
  // A destroying quit sticks: a later PostQuit(false) does not cancel it.
  destroy_on_quit_ = destroy_on_quit_ || should_destroy;
  wake_.notify_all();
  return PP_OK;
}

bool MessageLoopImpl::TakeDueTask(Task* task) {
  // The map is ordered by due time, so if the first entry is not due, no entry is.
  if (queue_.empty() || queue_.begin()->first.first > Clock::now()) return false;
  *task = std::move(queue_.begin()->second);
  queue_.erase(queue_.begin());
  return true;
}

void MessageLoopImpl::RunTask(Task& task) {
  {
    // The task's token is made current while the callback runs, so work it posts without delay can
    // carry the same token.
    WorkTokenScope scope(task.token);
    task.callback.Run(task.result);
  }
  const std::shared_ptr<WorkToken> token = std::move(task.token);
  task = Task();  // releases the bound objects before the work counts as done
  if (token) token->Done();
}

void MessageLoopImpl::DropQueue(std::unique_lock<std::mutex>& hold) {
  // Dropped callbacks release their bound objects outside the lock: their
  // destructors may post again.
  std::map<Key, Task> dropped;
  // The swap leaves queue_ empty while still locked, so anything posted by a releasing destructor
  // lands in the live queue rather than in the map being emptied.
  dropped.swap(queue_);
  hold.unlock();
  for (auto& entry : dropped) {
    const std::shared_ptr<WorkToken> token = std::move(entry.second.token);
    entry.second = Task();
    if (token) token->Done();
  }
  dropped.clear();
  hold.lock();
}

int32_t MessageLoopImpl::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  if (!attached_ || thread_ != std::this_thread::get_id()) return PP_ERROR_WRONG_THREAD;
  // A nested Run on the same loop is refused.
  if (running_) return PP_ERROR_INPROGRESS;
  running_ = true;
  while (!quit_) {
    Task task;
    if (TakeDueTask(&task)) {
      hold.unlock();
      RunTask(task);  // releases the bound objects before relocking
      hold.lock();
      continue;
    }
    if (queue_.empty()) {
      wake_.wait(hold);
    } else {
      wake_.wait_until(hold, queue_.begin()->first.first);
    }
  }
  // Leaving Run always drops the work still queued, destroying or not; quit_ is reset so a loop
  // that was not destroyed can be run again.
  quit_ = false;
  if (destroy_on_quit_) destroyed_ = true;
  DropQueue(hold);
  running_ = false;
  return PP_OK;
}

bool MessageLoopImpl::RunOne(Clock::time_point wait_until) {
  std::unique_lock<std::mutex> hold(lock_);
  Task task;
  // Rechecks after each wake, so spurious wakes and tasks posted meanwhile are handled; it waits
  // until the earlier of the first due time and wait_until.
  while (!TakeDueTask(&task)) {
    const Clock::time_point now = Clock::now();
    if (now >= wait_until) return false;
    Clock::time_point until = wait_until;
    if (!queue_.empty() && queue_.begin()->first.first < until) until = queue_.begin()->first.first;
    wake_.wait_until(hold, until);
  }
  hold.unlock();
  RunTask(task);
  return true;
}

bool MessageLoopImpl::RunOneCarrying(const WorkToken* token) {
  std::unique_lock<std::mutex> hold(lock_);
  const Clock::time_point now = Clock::now();
  // Matches tokens by pointer, only among tasks already due; passing null picks the first due task
  // that carries no token.
  for (auto it = queue_.begin(); it != queue_.end() && it->first.first <= now; ++it) {
    if (it->second.token.get() != token) continue;
    Task task = std::move(it->second);
    queue_.erase(it);
    hold.unlock();
    RunTask(task);
    return true;
  }
  return false;
}

bool MessageLoopImpl::IsDestroyed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return destroyed_;
}

void MessageLoopImpl::Destroy() {
  std::unique_lock<std::mutex> hold(lock_);
  destroyed_ = true;
  DropQueue(hold);
}

}  // namespace pp_stub

namespace pp {

// Each loop made from an instance gets a fresh implementation.
MessageLoop::MessageLoop(const InstanceHandle&)
    : Resource(std::make_shared<pp_stub::MessageLoopImpl>()) {}

MessageLoop::MessageLoop(std::shared_ptr<pp_stub::MessageLoopImpl> impl)
    : Resource(std::move(impl)) {}

pp_stub::MessageLoopImpl* MessageLoop::impl() const {
  return static_cast<pp_stub::MessageLoopImpl*>(object_.get());
}

MessageLoop MessageLoop::GetForMainThread() { return MessageLoop(pp_stub::MainLoop()); }

MessageLoop MessageLoop::GetCurrent() { return MessageLoop(pp_stub::MessageLoopImpl::Current()); }

int32_t MessageLoop::AttachToCurrentThread() {
  if (is_null()) return PP_ERROR_BADRESOURCE;
  // Hands over its own shared_ptr so the thread_local can keep the implementation alive.
  return impl()->AttachToCurrentThread(std::static_pointer_cast<pp_stub::MessageLoopImpl>(object_));
}

int32_t MessageLoop::Run() {
  if (is_null()) return PP_ERROR_BADRESOURCE;
  return impl()->Run();
}

int32_t MessageLoop::PostWork(const CompletionCallback& callback, int64_t delay_ms) {
  // A null loop answers PostWork with PP_ERROR_FAILED, where the other calls answer
  // PP_ERROR_BADRESOURCE.
  if (is_null()) return PP_ERROR_FAILED;
  return impl()->Post(callback, delay_ms, PP_OK);
}

int32_t MessageLoop::PostQuit(bool should_destroy) {
  if (is_null()) return PP_ERROR_BADRESOURCE;
  return impl()->PostQuit(should_destroy);
}

}  // namespace pp
