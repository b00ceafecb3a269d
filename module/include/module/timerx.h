// Clocks in seconds. current_time is the wall clock (it steps when the
// system time is changed); monotonic_time never steps and suits measuring
// playback. Tests may replace both with a settable source.
#ifndef MODULE_TIMERX_H_
#define MODULE_TIMERX_H_

class TimerX {
 public:
  using TimeSource = double (*)();

  // The system time of day: microseconds * 1e-6 + seconds.
  static double current_time();
  // Seconds of CLOCK_MONOTONIC.
  static double monotonic_time();
  // Both clocks read `source` from now on; null restores the system clocks.
  static void SetTimeSource(TimeSource source);

  static double TimeOfDaySeconds(long seconds, long microseconds) {
    return static_cast<double>(microseconds) * 1e-6 + static_cast<double>(seconds);
  }
};

#endif  // MODULE_TIMERX_H_
