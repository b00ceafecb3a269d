// The browser's core services: time, time ticks, main-thread queries.
#ifndef PPAPI_CPP_CORE_H_
#define PPAPI_CPP_CORE_H_

#include <stdint.h>

#include "ppapi/c/pp_time.h"
#include "ppapi/cpp/completion_callback.h"

namespace pp {

class Core {
 public:
  PP_Time GetTime();            // wall-clock seconds
  PP_TimeTicks GetTimeTicks();  // the browser clock, in seconds (pp_stub/browser.h)
  bool IsMainThread();
  // Runs the callback with `result` on the main thread after the delay.
  void CallOnMainThread(int32_t delay_in_milliseconds, const CompletionCallback& callback,
                        int32_t result = 0);
};

}  // namespace pp

#endif  // PPAPI_CPP_CORE_H_
