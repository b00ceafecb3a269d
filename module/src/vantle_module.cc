#include "module/vantle_module.h"

#include <memory>
#include <string>

#include "module/base_instance.h"
#include "module/messages.h"
#include "recording/encoding_message_handler.h"
#include "recording/media_encoder.h"

namespace {

const char kThreadStartFailed[] = "Failed to start video thread";

// The instance until the player's composition root takes its place: the
// message protocol; "init", which mounts the persistent file system and
// starts the encoder thread; and the recording actions.
class ShellInstance : public BaseInstance {
 public:
  explicit ShellInstance(PP_Instance instance)
      : BaseInstance(instance),
        mediaEncoder_(new MediaEncoder()),
        recordingHandler_(new EncodingMessageHandler(*mediaEncoder_)) {}

  // The handler goes first; the encoder then stops its thread, closes an open
  // session (the recording so far is kept) and goes.
  ~ShellInstance() override {
    recordingHandler_.reset();
    mediaEncoder_.reset();
  }

  using BaseInstance::HandleMessage;

  bool HandleMessage(const std::string& action, const pp::VarDictionary& data) override {
    if (action == kMessageInit) {
      PostCommandComplete(action, Init(), nullptr);
      return true;
    }
    return recordingHandler_->HandleMessage(action, data);
  }

 private:
  Result Init() {
    const Result mounted = BaseInstance::Init();
    if (mounted.code != 0) return mounted;
    if (!mediaEncoder_->StartThread()) return Result(ppapiError, kThreadStartFailed);
    return Result();
  }

  std::unique_ptr<MediaEncoder> mediaEncoder_;
  std::unique_ptr<EncodingMessageHandler> recordingHandler_;
};

}  // namespace

pp::Instance* VantleModule::CreateInstance(PP_Instance instance) {
  return new ShellInstance(instance);
}

namespace pp {

Module* CreateModule() { return new VantleModule(); }

}  // namespace pp
