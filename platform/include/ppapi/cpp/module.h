// The module object: made once by pp::CreateModule, which the module defines.
// It makes one instance per embedding and gives access to the browser's
// interfaces.
#ifndef PPAPI_CPP_MODULE_H_
#define PPAPI_CPP_MODULE_H_

#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_module.h"
#include "ppapi/c/ppb.h"
#include "ppapi/cpp/core.h"

namespace pp {

class Instance;

class Module {
 public:
  Module();
  virtual ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The module object, or null when there is none.
  static Module* Get();

  virtual bool Init();
  virtual Instance* CreateInstance(PP_Instance instance) = 0;

  PP_Module pp_module() const { return 1; }
  // The browser-interface getter. It serves "PPB_Core;1.0" and nothing else.
  PPB_GetInterface get_browser_interface() const;
  const void* GetBrowserInterface(const char* interface_name);
  Core* core() { return &core_; }
  Instance* InstanceForPPInstance(PP_Instance instance);

 private:
  Core core_;
};

// Defined by the module: returns its module object, or null to fail the load.
Module* CreateModule();

}  // namespace pp

#endif  // PPAPI_CPP_MODULE_H_
