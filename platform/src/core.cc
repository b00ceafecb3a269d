/*
 * Answers time and thread questions from the browser's shared state: GetTime reads the wall clock,
 * while GetTimeTicks reads the browser clock, which stands still while manual. CallOnMainThread
 * drops the callback when there is no main loop.
 */
#include "ppapi/cpp/core.h"

#include <time.h>

#include "message_loop_impl.h"
#include "pp_stub/browser.h"

namespace pp {

namespace {

double WallClockSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

PP_Time Core::GetTime() { return WallClockSeconds(); }

PP_TimeTicks Core::GetTimeTicks() { return pp_stub::ClockNow(); }

bool Core::IsMainThread() { return pp_stub::IsMainThread(); }

void Core::CallOnMainThread(int32_t delay_in_milliseconds, const CompletionCallback& callback,
                            int32_t result) {
  std::shared_ptr<pp_stub::MessageLoopImpl> loop = pp_stub::MainLoop();
  if (loop) loop->Post(callback, delay_in_milliseconds, result);
}

}  // namespace pp
