/*
 * Provides three clocks in seconds: wall time, monotonic time and the browser's time ticks. A time
 * source set through SetTimeSource replaces all three at once, and setting null brings the system
 * clocks back.
 */
#include "module/timerx.h"

#include <sys/time.h>
#include <time.h>

#include <atomic>

#include "ppapi/cpp/core.h"
#include "ppapi/cpp/module.h"

namespace {

std::atomic<TimerX::TimeSource> g_time_source{nullptr};

}  // namespace

double TimerX::current_time() {
  if (TimeSource source = g_time_source.load()) return source();
  timeval now{};
  gettimeofday(&now, nullptr);
  return TimeOfDaySeconds(now.tv_sec, now.tv_usec);
}

double TimerX::monotonic_time() {
  if (TimeSource source = g_time_source.load()) return source();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double TimerX::ticks() {
  if (TimeSource source = g_time_source.load()) return source();
  pp::Module* module = pp::Module::Get();
  // Outside a running module, ticks fall back to the monotonic clock.
  return module ? module->core()->GetTimeTicks() : monotonic_time();
}

void TimerX::SetTimeSource(TimeSource source) { g_time_source = source; }
