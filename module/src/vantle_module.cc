#include "module/vantle_module.h"

#include <string>

#include "module/base_instance.h"
#include "module/messages.h"

namespace {

// The instance until the player's composition root takes its place: the
// message protocol, and "init", which mounts the persistent file system.
// Every other action is unhandled.
class ShellInstance : public BaseInstance {
 public:
  explicit ShellInstance(PP_Instance instance) : BaseInstance(instance) {}
  using BaseInstance::HandleMessage;

  bool HandleMessage(const std::string& action, const pp::VarDictionary&) override {
    if (action != kMessageInit) return false;
    PostCommandComplete(action, BaseInstance::Init(), nullptr);
    return true;
  }
};

}  // namespace

pp::Instance* VantleModule::CreateInstance(PP_Instance instance) {
  return new ShellInstance(instance);
}

namespace pp {

Module* CreateModule() { return new VantleModule(); }

}  // namespace pp
