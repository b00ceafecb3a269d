// The module's clocks on the settable clock, for tests that link the module.
#ifndef TESTS_SUPPORT_MODULE_CLOCK_H_
#define TESTS_SUPPORT_MODULE_CLOCK_H_

#include "module/timerx.h"
#include "support/settable_clock.h"

namespace vantle_test {

// While it lives, TimerX reads SettableClock, set to `start`; afterwards
// the system clocks come back and the clock's hook is gone.
class ModuleClockScope {
 public:
  explicit ModuleClockScope(double start = 0.0) {
    SettableClock::Set(start);
    TimerX::SetTimeSource(&SettableClock::Now);
  }
  ~ModuleClockScope() {
    TimerX::SetTimeSource(nullptr);
    SettableClock::OnRead(nullptr);
  }
  ModuleClockScope(const ModuleClockScope&) = delete;
  ModuleClockScope& operator=(const ModuleClockScope&) = delete;
};

}  // namespace vantle_test

#endif  // TESTS_SUPPORT_MODULE_CLOCK_H_
