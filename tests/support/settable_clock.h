// A clock a test sets by hand, for code that is handed a clock function (the
// AVI writer's hand-over) or reads the module's clocks (see
// ModuleClockScope in module_clock.h). Readable from any thread.
#ifndef TESTS_SUPPORT_SETTABLE_CLOCK_H_
#define TESTS_SUPPORT_SETTABLE_CLOCK_H_

#include <functional>

namespace vantle_test {

class SettableClock {
 public:
  // The clock function: the time last set, in seconds.
  static double Now();
  static void Set(double seconds);
  static void Advance(double seconds);
  // Runs `hook` at every reading from now on, before the time is read, so a
  // test can act at the moment the code under test looks at the clock; an
  // empty function: none.
  static void OnRead(std::function<void()> hook);
};

}  // namespace vantle_test

#endif  // TESTS_SUPPORT_SETTABLE_CLOCK_H_
