// A plain handle on an instance, for objects made "for" an instance.
#ifndef PPAPI_CPP_INSTANCE_HANDLE_H_
#define PPAPI_CPP_INSTANCE_HANDLE_H_

#include "ppapi/c/pp_instance.h"

namespace pp {

class Instance;

class InstanceHandle {
 public:
  InstanceHandle(Instance* instance);  // NOLINT: converts implicitly by design
  InstanceHandle(PP_Instance pp_instance) : pp_instance_(pp_instance) {}  // NOLINT

  PP_Instance pp_instance() const { return pp_instance_; }

 private:
  PP_Instance pp_instance_ = 0;
};

}  // namespace pp

#endif  // PPAPI_CPP_INSTANCE_HANDLE_H_
