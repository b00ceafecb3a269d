// Handle types; see pp_stdint.h.
#ifndef PPAPI_C_PP_TIME_H_
#define PPAPI_C_PP_TIME_H_

#include "ppapi/c/pp_stdint.h"

#endif  // PPAPI_C_PP_TIME_H_
