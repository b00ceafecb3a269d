// One clock for the whole browser. In real time it reads the steady clock
// plus an offset (so that it runs on from where a manual stretch left it and
// never steps back); while manual it reads a stored value that only
// AdvanceClock moves.
#include "browser_clock.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#include "pp_stub/browser.h"
#include "work_token.h"

namespace pp_stub {

namespace {

using Steady = std::chrono::steady_clock;

double SteadySeconds(Steady::time_point when) {
  return std::chrono::duration<double>(when.time_since_epoch()).count();
}

struct ClockState {
  std::mutex lock;
  bool manual = false;
  double manual_reading = 0.0;
  double offset = 0.0;  // real time: reading = steady seconds + offset
  // Pacers, held weakly; only AddPacer and the advancing thread touch it.
  std::vector<std::weak_ptr<Pacer>> pacers;
};

ClockState& State() {
  static ClockState state;
  return state;
}

// Serialises the calls that change the clock's mode or move it, so that
// pacers see one change at a time. Never held by ClockNow.
std::mutex g_change_lock;

thread_local std::shared_ptr<WorkToken> t_action_token;

// How long one action's work may take in real time before AdvanceClock
// stops waiting for work for the rest of the call: far beyond what a refill
// of the sound takes, and short enough that work that never ends (or a
// thread that never runs its loop) cannot hold the clock for good.
constexpr auto kWorkWaitLimit = std::chrono::seconds(10);

std::vector<std::shared_ptr<Pacer>> LivePacers() {
  ClockState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  std::vector<std::shared_ptr<Pacer>> live;
  std::vector<std::weak_ptr<Pacer>> kept;
  for (const auto& weak : state.pacers) {
    if (auto pacer = weak.lock()) {
      live.push_back(pacer);
      kept.push_back(weak);
    }
  }
  state.pacers.swap(kept);
  return live;
}

void TellPacers(bool manual, double now) {
  for (const auto& pacer : LivePacers()) pacer->ClockModeChanged(manual, now);
}

}  // namespace

double ClockNow() {
  ClockState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.manual ? state.manual_reading : SteadySeconds(Steady::now()) + state.offset;
}

bool ClockIsManual() {
  ClockState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.manual;
}

void UseManualClock() {
  std::lock_guard<std::mutex> change(g_change_lock);
  double now = 0.0;
  {
    ClockState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.manual) return;
    state.manual_reading = SteadySeconds(Steady::now()) + state.offset;
    state.manual = true;
    now = state.manual_reading;
  }
  TellPacers(true, now);
}

void UseRealTimeClock() {
  std::lock_guard<std::mutex> change(g_change_lock);
  double now = 0.0;
  {
    ClockState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.manual) return;
    state.offset = state.manual_reading - SteadySeconds(Steady::now());
    state.manual = false;
    now = state.manual_reading;
  }
  TellPacers(false, now);
}

bool AdvanceClock(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return false;
  std::lock_guard<std::mutex> change(g_change_lock);
  ClockState& state = State();
  double target = 0.0;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.manual) return false;
    target = state.manual_reading + seconds;
  }
  // Step through the moments at which something is due, earliest first. A
  // pacer that would act again at the same moment is not asked again during
  // this step, so a misbehaving one cannot hold the clock.
  std::set<Pacer*> spent;
  double spent_at = -Pacer::kNever;
  bool waits_for_work = true;
  while (true) {
    std::shared_ptr<Pacer> next;
    double due = Pacer::kNever;
    for (const auto& pacer : LivePacers()) {
      const double when = pacer->NextDue();
      if (when > target || when >= due) continue;
      if (when <= spent_at && spent.count(pacer.get())) continue;
      next = pacer;
      due = when;
    }
    if (!next) break;
    {
      std::lock_guard<std::mutex> hold(state.lock);
      if (due > state.manual_reading) state.manual_reading = due;
    }
    if (due > spent_at) spent.clear();
    spent_at = std::max(spent_at, due);
    spent.insert(next.get());
    // The work the action started runs before the clock moves on: on a
    // stopped clock it takes no time.
    auto token = std::make_shared<WorkToken>();
    t_action_token = token;
    next->ActAt(due);
    t_action_token.reset();
    if (waits_for_work && !token->WaitUntilDone(Steady::now() + kWorkWaitLimit)) {
      waits_for_work = false;
      // The clock moves on regardless; whoever drives it should know why
      // the step took so long and that its work may now run late.
      std::fprintf(stderr,
                   "AdvanceClock: the work started at reading %.6f s was still not done after "
                   "%d s; this advance no longer waits for work\n",
                   due, static_cast<int>(kWorkWaitLimit.count()));
      std::fflush(stderr);
    }
  }
  std::lock_guard<std::mutex> hold(state.lock);
  state.manual_reading = target;
  return true;
}

std::shared_ptr<WorkToken> ActionToken() { return t_action_token; }

void AddPacer(const std::shared_ptr<Pacer>& pacer) {
  ClockState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.pacers.push_back(pacer);
}

Steady::time_point SteadyTimeOf(double reading) {
  double offset = 0.0;
  {
    ClockState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    offset = state.offset;
  }
  return Steady::time_point(std::chrono::duration_cast<Steady::duration>(
      std::chrono::duration<double>(reading - offset)));
}

int64_t MillisecondsUntil(double reading) {
  const double ms = std::ceil((reading - ClockNow()) * 1000.0);
  return ms > 0 ? static_cast<int64_t>(std::min(ms, 1e12)) : 0;
}

void ResetClock() {
  std::lock_guard<std::mutex> change(g_change_lock);
  ClockState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.manual = false;
  state.manual_reading = 0.0;
  state.offset = 0.0;
  state.pacers.clear();
}

}  // namespace pp_stub
