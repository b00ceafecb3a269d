// The browser-interface getter handed to the module at start-up.
#ifndef PPAPI_C_PPB_H_
#define PPAPI_C_PPB_H_

typedef const void* (*PPB_GetInterface)(const char* interface_name);

#endif  // PPAPI_C_PPB_H_
