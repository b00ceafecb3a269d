// "PPB_Core;1.0": time, time ticks and main-thread queries.
#ifndef PPAPI_C_PPB_CORE_H_
#define PPAPI_C_PPB_CORE_H_

#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_stdint.h"

// The name handed to PPB_GetInterface to get this function table; the unversioned alias below is
// the same string.
#define PPB_CORE_INTERFACE_1_0 "PPB_Core;1.0"
#define PPB_CORE_INTERFACE PPB_CORE_INTERFACE_1_0

struct PPB_Core_1_0 {
  void (*AddRefResource)(PP_Resource resource);
  void (*ReleaseResource)(PP_Resource resource);
  PP_Time (*GetTime)(void);
  // Monotonic seconds, unlike GetTime's wall-clock seconds.
  PP_TimeTicks (*GetTimeTicks)(void);
  // Runs the callback with `result` on the main thread after the delay.
  void (*CallOnMainThread)(int32_t delay_in_milliseconds, struct PP_CompletionCallback callback,
                           int32_t result);
  PP_Bool (*IsMainThread)(void);
};

typedef struct PPB_Core_1_0 PPB_Core;

#endif  // PPAPI_C_PPB_CORE_H_
