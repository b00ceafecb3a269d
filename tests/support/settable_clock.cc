/*
 * Holds one process-wide fake time in seconds that any thread may set, advance or read, with an
 * optional hook run on each read.
 */
#include "support/settable_clock.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace vantle_test {

namespace {

std::atomic<double> g_seconds{0.0};
std::mutex g_hook_lock;
std::function<void()> g_hook;

}  // namespace

double SettableClock::Now() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> hold(g_hook_lock);
    // The hook is copied under the lock, so OnRead may replace it while a copy runs.
    hook = g_hook;
  }
  if (hook) hook();  // outside the lock: it may read the clock itself
  return g_seconds.load();
}

void SettableClock::Set(double seconds) { g_seconds.store(seconds); }

void SettableClock::Advance(double seconds) {
  double now = g_seconds.load();
  // Retries until no other write came between, so concurrent advances add up and none is lost.
  while (!g_seconds.compare_exchange_weak(now, now + seconds)) {
  }
}

void SettableClock::OnRead(std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(g_hook_lock);
  g_hook = std::move(hook);
}

}  // namespace vantle_test
