/*
 * Counts the pieces of work that carry a token and lets a thread wait for them, while running
 * those queued on its own loop. Add raises the count before a piece is queued; Queued and Done
 * bump a change counter and wake the waiters. WaitUntilDone alternates between running one carried
 * piece and sleeping until that counter moves. WorkTokenScope swaps the thread's current token and
 * restores it on exit, so scopes nest.
 */
#include "work_token.h"

#include <utility>

#include "message_loop_impl.h"

namespace pp_stub {

namespace {

// One per thread, so a token set by a scope on one thread is never seen by work running on
// another.
thread_local std::shared_ptr<WorkToken> t_current_token;

}  // namespace

void WorkToken::Add() {
  std::lock_guard<std::mutex> hold(lock_);
  ++outstanding_;
}

void WorkToken::Queued() {
  std::lock_guard<std::mutex> hold(lock_);
  ++changes_;
  changed_.notify_all();
}

void WorkToken::Done() {
  std::lock_guard<std::mutex> hold(lock_);
  --outstanding_;
  ++changes_;
  changed_.notify_all();
}

bool WorkToken::WaitUntilDone(std::chrono::steady_clock::time_point deadline) {
  const std::shared_ptr<MessageLoopImpl> own = MessageLoopImpl::Current();
  std::unique_lock<std::mutex> hold(lock_);
  while (outstanding_ > 0) {
    // Read before looking at the loop: a piece queued after the look moves
    // it, so the wait below cannot miss it.
    const uint64_t seen = changes_;
    hold.unlock();
    // A thread with no loop of its own runs nothing here and only sleeps until the counter moves.
    const bool ran = own && own->RunOneCarrying(this);
    hold.lock();
    if (ran) continue;
    if (!changed_.wait_until(hold, deadline,
                             [&] { return outstanding_ <= 0 || changes_ != seen; })) {
      return false;
    }
  }
  return true;
}

std::shared_ptr<WorkToken> CurrentWorkToken() { return t_current_token; }

WorkTokenScope::WorkTokenScope(std::shared_ptr<WorkToken> token)
    : previous_(std::exchange(t_current_token, std::move(token))) {}

WorkTokenScope::~WorkTokenScope() { t_current_token = std::move(previous_); }

}  // namespace pp_stub
