/*
 * Holds the single pp::Module and serves the browser interface table; only PPB_Core 1.0 is known,
 * and its entries forward to pp::Core and pp_stub. The constructor checks that no other Module
 * exists, and the destructor clears the global pointer.
 */
#include "ppapi/cpp/module.h"

#include <cstring>

#include "browser_state.h"
#include "check.h"
#include "ppapi/c/ppb_core.h"

namespace pp {

namespace {

Module* g_module = nullptr;

PP_Time CoreGetTime() { return Core().GetTime(); }
PP_TimeTicks CoreGetTimeTicks() { return Core().GetTimeTicks(); }
// Reference counts passed through the C table change nothing.
void CoreAddRefResource(PP_Resource) {}
void CoreReleaseResource(PP_Resource) {}
PP_Bool CoreIsMainThread() { return PP_FromBool(pp_stub::IsMainThread()); }
void CoreCallOnMainThread(int32_t delay_ms, PP_CompletionCallback callback, int32_t result) {
  // The C callback is rewrapped with its function, user data and flags intact.
  Core().CallOnMainThread(
      delay_ms, CompletionCallback(callback.func, callback.user_data, callback.flags), result);
}

const PPB_Core kCore = {CoreAddRefResource, CoreReleaseResource,  CoreGetTime,
                        CoreGetTimeTicks,   CoreCallOnMainThread, CoreIsMainThread};

const void* GetInterface(const char* interface_name) {
  // A null name gets null back instead of reaching strcmp.
  if (interface_name && std::strcmp(interface_name, PPB_CORE_INTERFACE_1_0) == 0) return &kCore;
  return nullptr;
}

}  // namespace

Module::Module() {
  PP_STUB_CHECK(g_module == nullptr);
  g_module = this;
}

Module::~Module() { g_module = nullptr; }

Module* Module::Get() { return g_module; }

bool Module::Init() { return true; }

PPB_GetInterface Module::get_browser_interface() const { return &GetInterface; }

const void* Module::GetBrowserInterface(const char* interface_name) {
  return GetInterface(interface_name);
}

Instance* Module::InstanceForPPInstance(PP_Instance instance) {
  return pp_stub::InstanceFor(instance);
}

}  // namespace pp
