// A queue of items worked off on a thread of its own, in the order they were
// posted: the skeleton of an encoding source's video or audio worker.
//
// Post moves an item into the queue and schedules one run of the worker
// function on the thread; the worker function takes the oldest item with
// Take (or leaves it queued, as a source without a writer does). Between the
// two, the poster may thin the queue (EraseEvery), change the newest item
// in place (AmendLast) or look at its length.
// PostWork runs one-off work in order with the items. Items posted before
// Start wait and are worked off once the thread runs. Drain waits until
// everything posted before it has run; Close refuses further items; Stop
// joins the thread; Clear drops what waits; Finish does the last three.
//
// Threads: Post, PostWork, Close, Clear, size, EraseEvery and AmendLast from any
// thread (the callers' own locks may be held: the queue's lock is taken
// last and nothing is called out under it, items removed by EraseEvery and
// Clear are released after it); Take on the worker only (checked); Start,
// Drain, Stop and Finish from any thread but the worker's. Destruction stops the
// thread: work still queued then is dropped unrun, and the items with it.
#ifndef RECORDING_SRC_WORKER_QUEUE_H_
#define RECORDING_SRC_WORKER_QUEUE_H_

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "module/thread_check.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/utility/completion_callback_factory.h"
#include "ppapi/utility/threading/simple_thread.h"
#include "thread_signal.h"

template <class Item>
class WorkerQueue {
 public:
  using Work = std::function<void()>;

  // Over `thread` (made and not yet started), running `worker` once per
  // posted item once Start has started the thread.
  WorkerQueue(const boost::shared_ptr<pp::SimpleThread>& thread, Work worker)
      : thread_(thread), worker_(std::move(worker)), factory_(this) {}
  ~WorkerQueue() {
    Stop();
    factory_.CancelAll();
  }
  WorkerQueue(const WorkerQueue&) = delete;
  WorkerQueue& operator=(const WorkerQueue&) = delete;

  // Starts the thread on what has been posted so far. False when it cannot
  // start (or was stopped before): the queue then takes nothing more.
  bool Start() {
    std::lock_guard<std::mutex> hold(lock_);
    if (state_ != kWaiting) return state_ == kRunning;
    if (!thread_ || !thread_->Start()) {
      state_ = kStopped;
      return false;
    }
    state_ = kRunning;
    for (size_t i = 0; i < items_.size(); ++i) ScheduleRun();
    return true;
  }

  // Whether the thread runs.
  bool started() const {
    std::lock_guard<std::mutex> hold(lock_);
    return state_ == kRunning;
  }

  // Appends the item and schedules the worker (at Start when not yet
  // started); `length` (when given) gets how many items wait with it. False,
  // the item dropped, once closed or stopped.
  bool Post(Item item, size_t* length = nullptr) {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_ || state_ == kStopped) return false;
    items_.push_back(std::move(item));
    if (state_ != kWaiting && ScheduleRun() != PP_OK) {
      items_.pop_back();
      return false;
    }
    if (length) *length = items_.size();
    return true;
  }

  // Runs `work` on the thread after everything posted before it. Accepted
  // also when closed (a source's final hand-over comes after its close), but
  // only while the thread runs.
  bool PostWork(Work work) {
    std::lock_guard<std::mutex> hold(lock_);
    return state_ == kRunning &&
           Schedule(factory_.NewCallback(&WorkerQueue::RunWork, std::move(work))) == PP_OK;
  }

  // Worker side: moves the oldest item out; false when none waits (it was
  // thinned out or cleared).
  bool Take(Item* item) {
    VANTLE_CHECK_THREAD(worker_thread_);
    std::lock_guard<std::mutex> hold(lock_);
    if (items_.empty()) return false;
    *item = std::move(items_.front());
    items_.pop_front();
    return true;
  }

  // Removes every step-th item counted from the oldest (1-based) and returns
  // how many went; the rest keep their order.
  size_t EraseEvery(size_t step) {
    if (step == 0) return 0;
    std::deque<Item> gone;  // released after the lock
    std::lock_guard<std::mutex> hold(lock_);
    std::deque<Item> kept;
    size_t number = 1;
    for (Item& item : items_) {
      (number++ % step == 0 ? gone : kept).push_back(std::move(item));
    }
    items_.swap(kept);
    return gone.size();
  }

  // Calls `amend` on the newest item still waiting, under the queue's lock
  // (so it must not call out); returns what it returns, or false when no
  // item waits. No run is scheduled for the change.
  template <class Amend>
  bool AmendLast(Amend amend) {
    std::lock_guard<std::mutex> hold(lock_);
    return !items_.empty() && amend(items_.back());
  }

  size_t size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return items_.size();
  }

  // Further Post calls are refused.
  void Close() {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
  }
  bool closed() const {
    std::lock_guard<std::mutex> hold(lock_);
    return closed_ || state_ == kStopped;
  }

  // Drops the items that wait; their scheduled runs find nothing.
  void Clear() {
    std::deque<Item> gone;
    std::lock_guard<std::mutex> hold(lock_);
    gone.swap(items_);
  }

  // Returns once the thread has run everything posted before this call (at
  // once when the thread does not run). Not on the worker itself.
  void Drain() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (state_ != kRunning) return;
    }
    // The loop runs its work in order, so the signal comes after every run
    // scheduled before it.
    ThreadSignal signal;
    DrainThread(*thread_, factory_.NewCallback(&WorkerQueue::RunSignal, &signal), signal);
  }

  // What an ended source does with its worker: Drain, Stop, then Clear, so
  // that everything posted before has run, the thread is gone and items it
  // left queued are let go. Not on the worker itself.
  void Finish() {
    Drain();
    Stop();
    Clear();
  }

  // Joins the thread; work it has not run yet is dropped. The queue takes
  // nothing more afterwards. Not on the worker itself.
  void Stop() {
    bool join;
    {
      std::lock_guard<std::mutex> hold(lock_);
      join = state_ == kRunning;
      state_ = kStopped;
    }
    if (join) thread_->Join();  // outside the lock: running work may post
  }

 private:
  enum State { kWaiting, kRunning, kStopped };

  // With lock_ held, so runs are scheduled in the order items were queued.
  int32_t Schedule(const pp::CompletionCallback& callback) {
    return thread_->message_loop().PostWork(callback);
  }
  int32_t ScheduleRun() { return Schedule(factory_.NewCallback(&WorkerQueue::RunWorker)); }

  void RunWorker(int32_t) {
    VANTLE_CHECK_THREAD(worker_thread_);
    worker_();
  }
  void RunWork(int32_t, Work work) {
    VANTLE_CHECK_THREAD(worker_thread_);
    work();
  }
  void RunSignal(int32_t, ThreadSignal* signal) { ThreadSignal::Signal(signal); }

  boost::shared_ptr<pp::SimpleThread> thread_;
  const Work worker_;
  ThreadCheck worker_thread_;  // bound by the first run on the thread
  mutable std::mutex lock_;
  State state_ = kWaiting;
  std::deque<Item> items_;
  bool closed_ = false;
  pp::CompletionCallbackFactory<WorkerQueue, pp::ThreadSafeThreadTraits> factory_;
};

#endif  // RECORDING_SRC_WORKER_QUEUE_H_
