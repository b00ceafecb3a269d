// The base of the module's instance: the {action, data} message protocol
// with the page, the replies (events, errors, command completions) that any
// thread may post, the current-instance pointer and the persistent mount.
#ifndef MODULE_BASE_INSTANCE_H_
#define MODULE_BASE_INSTANCE_H_

#include <stdint.h>

#include <mutex>
#include <string>
#include <thread>

#include "module/error_code.h"
#include "module/thread_check.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/var.h"
#include "ppapi/cpp/var_dictionary.h"
#include "ppapi/cpp/view.h"
#include "ppapi/utility/completion_callback_factory.h"

// A further taker of actions. Owners hold handlers through shared pointers
// made from the concrete type, so the interface is never deleted through.
class MessageHandlerInterface {
 public:
  virtual bool HandleMessage(const std::string& action, const pp::VarDictionary& data) = 0;

 protected:
  ~MessageHandlerInterface() = default;
};

class BaseInstance : public pp::Instance {
 public:
  explicit BaseInstance(PP_Instance instance);
  // Clears s_instance_ when it names this instance, then detaches the
  // callback factory: replies still queued are dropped.
  ~BaseInstance() override;

  void DidChangeView(const pp::View& view) override;
  // Checks the envelope and dispatches to HandleMessage(action, data).
  void HandleMessage(const pp::Var& message) override;
  // Whether the action was handled. The base handles nothing.
  virtual bool HandleMessage(const std::string& action, const pp::VarDictionary& data);

  // Replies, from any thread. Each goes through the main thread's loop, so it
  // reaches the page after the handler that posted it has returned, in
  // posting order. With no live instance, a reply is dropped. An error, and
  // a completion that carries one, is also logged to the console at error
  // level when it is posted.
  static void PostMsg(const pp::Var& message);
  static void PostEvent(const std::string& name, pp::Var* data);
  static void PostError(const std::string& code, const std::string& details);
  static void PostError(ErrorCode code, const std::string& details);
  // A literal 0 would pick the string overload and construct a string from
  // a null pointer; pass an ErrorCode.
  static void PostError(int code, const std::string& details) = delete;
  static void PostCommandComplete(const std::string& command, const Result& result,
                                  pp::VarDictionary* data);

  // The main-thread half of PostMsg.
  void PostMessageHandler(int32_t result, const pp::Var& message);

  // Mounts the persistent file system.
  Result Init();
  Result MountDrive();
  using pp::Instance::Init;

  // Writes to the current instance's console, or to standard error when no
  // instance lives. Used by Log.
  static void LogToCurrentInstance(PP_LogLevel level, const std::string& text);

  // The current instance: the most recently built one, null once it is gone.
  static BaseInstance* s_instance_;

 protected:
  // The thread that built the instance: the main thread, which every
  // message, view change and reply goes through.
  ThreadCheck main_thread_{std::this_thread::get_id()};

 private:
  // Guards s_instance_ against its instance's destruction while a post or a
  // log uses it.
  static std::mutex s_instance_lock_;

  pp::CompletionCallbackFactory<BaseInstance, pp::ThreadSafeThreadTraits> factory_;
};

#endif  // MODULE_BASE_INSTANCE_H_
