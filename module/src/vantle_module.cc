/*
 * PPAPI's entry point creates one VantleModule, which makes a new VantleInstance for each
 * embedding.
 */
#include "module/vantle_module.h"

#include "player/vantle_instance.h"

pp::Instance* VantleModule::CreateInstance(PP_Instance instance) {
  return new VantleInstance(instance);
}

namespace pp {

Module* CreateModule() { return new VantleModule(); }

}  // namespace pp
