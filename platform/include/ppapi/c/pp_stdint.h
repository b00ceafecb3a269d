// Basic integer and handle types shared by every platform interface.
#ifndef PPAPI_C_PP_STDINT_H_
#define PPAPI_C_PP_STDINT_H_

#include <stddef.h>
#include <stdint.h>

typedef int32_t PP_Instance;  // one embedding of the module in a page
typedef int32_t PP_Module;
typedef int32_t PP_Resource;  // 0 is the null resource
typedef double PP_Time;       // wall-clock seconds
typedef double PP_TimeTicks;  // monotonic seconds
typedef double PP_TimeDelta;  // a span of seconds

typedef enum { PP_FALSE = 0, PP_TRUE = 1 } PP_Bool;

#define PP_FromBool(b) ((b) ? PP_TRUE : PP_FALSE)
#define PP_ToBool(b) ((b) != PP_FALSE)

#endif  // PPAPI_C_PP_STDINT_H_
