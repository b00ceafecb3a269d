// Handle types; see pp_stdint.h.
#ifndef PPAPI_C_PP_INSTANCE_H_
#define PPAPI_C_PP_INSTANCE_H_

#include "ppapi/c/pp_stdint.h"

#endif  // PPAPI_C_PP_INSTANCE_H_
