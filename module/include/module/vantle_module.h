// The module object: makes the module's instance for each embedding.
#ifndef MODULE_VANTLE_MODULE_H_
#define MODULE_VANTLE_MODULE_H_

#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/module.h"

class VantleModule : public pp::Module {
 public:
  pp::Instance* CreateInstance(PP_Instance instance) override;
};

#endif  // MODULE_VANTLE_MODULE_H_
