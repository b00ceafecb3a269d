// Completion callbacks of asynchronous platform calls.
#ifndef PPAPI_C_PP_COMPLETION_CALLBACK_H_
#define PPAPI_C_PP_COMPLETION_CALLBACK_H_

#include "ppapi/c/pp_stdint.h"

typedef void (*PP_CompletionCallback_Func)(void* user_data, int32_t result);

enum {
  PP_COMPLETIONCALLBACK_FLAG_NONE = 0,
  // The call may complete synchronously and then does not run the callback.
  PP_COMPLETIONCALLBACK_FLAG_OPTIONAL = 1
};

struct PP_CompletionCallback {
  PP_CompletionCallback_Func func;  // null: the blocking form
  void* user_data;
  int32_t flags;
};

#endif  // PPAPI_C_PP_COMPLETION_CALLBACK_H_
