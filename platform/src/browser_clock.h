// The browser clock's side for what it paces (sound outputs, capture
// tracks). In real time each of them keeps time by itself, with timed waits
// or delayed posts against the steady clock; while the clock is manual,
// AdvanceClock drives them through Pacer.
#ifndef PLATFORM_SRC_BROWSER_CLOCK_H_
#define PLATFORM_SRC_BROWSER_CLOCK_H_

#include <chrono>
#include <limits>
#include <memory>

namespace pp_stub {

class WorkToken;

class Pacer {
 public:
  static constexpr double kNever = std::numeric_limits<double>::infinity();

  virtual ~Pacer() = default;
  // The clock reading of its next action, or kNever. Asked while the clock
  // is manual.
  virtual double NextDue() = 0;
  // Acts for the reading `due` (the clock reads `due` meanwhile) and
  // returns once that is done; afterwards NextDue() lies beyond `due`.
  virtual void ActAt(double due) = 0;
  // The clock was stopped (manual) or set running again at reading `now`.
  virtual void ClockModeChanged(bool manual, double now) = 0;
};

// Inside ActAt, on the thread that advances the clock: the token for the
// work the action starts. A pacer whose action runs code that may post work
// (a sound callback) runs that code under it (WorkTokenScope); AdvanceClock
// then waits for that work, wherever it was posted, before it moves on.
// Null outside ActAt.
std::shared_ptr<WorkToken> ActionToken();

// Registers a pacer for as long as it lives (it is held weakly).
void AddPacer(const std::shared_ptr<Pacer>& pacer);

// Real time: the steady-clock moment at which the clock reads `reading`.
std::chrono::steady_clock::time_point SteadyTimeOf(double reading);

// Milliseconds from now until the clock reads `reading`, rounded up (0 when
// it is past). Meaningful in real time.
int64_t MillisecondsUntil(double reading);

// Back to real time at reading 0 offset, forgetting the pacers.
void ResetClock();

}  // namespace pp_stub

#endif  // PLATFORM_SRC_BROWSER_CLOCK_H_
