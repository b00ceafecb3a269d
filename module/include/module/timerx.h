// Clocks in seconds. current_time is the wall clock (it steps when the
// system time is changed); monotonic_time never steps. ticks is the clock
// the module times everything by: the browser's, which also paces capture
// and sound output, so a browser that runs its clock by hand runs the
// module's timing with it. Tests may replace all three with a settable
// source.
#ifndef MODULE_TIMERX_H_
#define MODULE_TIMERX_H_

class TimerX {
 public:
  using TimeSource = double (*)();

  // The system time of day: microseconds * 1e-6 + seconds.
  static double current_time();
  // Seconds of CLOCK_MONOTONIC.
  static double monotonic_time();
  // The browser's time ticks (PPB_Core's GetTimeTicks) while a module is
  // loaded; monotonic_time without one.
  static double ticks();
  // The clocks read `source` from now on; null restores the system clocks.
  static void SetTimeSource(TimeSource source);

  static double TimeOfDaySeconds(long seconds, long microseconds) {
    return static_cast<double>(microseconds) * 1e-6 + static_cast<double>(seconds);
  }
};

#endif  // MODULE_TIMERX_H_
