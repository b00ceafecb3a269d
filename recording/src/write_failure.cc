/*
 * Lets only the first Report through, by an atomic flag, and runs its listener at once or queues
 * it on the thread's innermost HoldReports; the outermost one runs the queue when it goes.
 */
#include "write_failure.h"

#include <utility>

namespace {

// The innermost HoldReports of this thread.
thread_local WriteFailure::HoldReports* t_holding = nullptr;

}  // namespace

WriteFailure::HoldReports::HoldReports() : outer_(t_holding) { t_holding = this; }

WriteFailure::HoldReports::~HoldReports() {
  // Unlinked first, so the thread's chain never points at this dying object while listeners run.
  t_holding = outer_;
  if (outer_) {
    for (Listener& listener : held_) outer_->held_.push_back(std::move(listener));
    return;
  }
  for (Listener& listener : held_) listener();
}

void WriteFailure::SetListener(Listener listener) { listener_ = std::move(listener); }

void WriteFailure::Report() {
  bool first = false;
  if (!failed_.compare_exchange_strong(first, true, std::memory_order_acq_rel)) return;
  if (!listener_) return;
  if (t_holding) {
    t_holding->held_.push_back(listener_);
  } else {
    listener_();
  }
}
