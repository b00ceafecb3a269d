/*
 * Receives page messages on the main thread, checks that each is an object with "action" and
 * "data" properties, and hands it to the action handler that subclasses override. Replies go out
 * through PostMsg, which any thread may call because it queues the actual post onto the main
 * thread's message loop. One process-wide pointer, guarded by one mutex, names the live instance,
 * so static posting and logging reach it without a handle. With no instance, posts are dropped and
 * log lines go to stderr. Init's result is the result of mounting the persistent store.
 */
#include "module/base_instance.h"

#include <cstdio>

#include "module/log.h"
#include "module/persistent_store.h"
#include "ppapi/cpp/message_loop.h"
#include "ppapi/cpp/module.h"

namespace {

const char kErrorNonObjectMessage[] =
    "Received a non-object message. Messages should be passed as an object with 'action' and "
    "'data' properties";
const char kErrorMissingActionProp[] = "Received a message with no 'action' property";
const char kErrorMissingDataProp[] = "Received a message with no 'data' property";
const char kWarnUnhandledMessage[] = "No handler for message: ";

const char kMountFailed[] = "Failed to mount filesystem";

Log s_log("BaseInstance");

}  // namespace

BaseInstance* BaseInstance::s_instance_ = nullptr;
std::mutex BaseInstance::s_instance_lock_;

// The newest instance constructed becomes the target of every static post and log line, replacing
// any earlier one.
BaseInstance::BaseInstance(PP_Instance instance) : pp::Instance(instance), factory_(this) {
  std::lock_guard<std::mutex> hold(s_instance_lock_);
  s_instance_ = this;
}

BaseInstance::~BaseInstance() {
  std::lock_guard<std::mutex> hold(s_instance_lock_);
  // The pointer is cleared only if no later instance has taken it, so destroying an older instance
  // leaves the newer one reachable.
  if (s_instance_ == this) s_instance_ = nullptr;
}

void BaseInstance::DidChangeView(const pp::View&) {}

void BaseInstance::HandleMessage(const pp::Var& message) {
  VANTLE_CHECK_THREAD(main_thread_);
  const char* envelope_error = nullptr;
  pp::VarDictionary dictionary(message);
  // The checks run in order, so only the first missing piece is reported; a malformed envelope is
  // answered with a parameterError message and never reaches the action handler.
  if (!message.is_dictionary()) {
    envelope_error = kErrorNonObjectMessage;
  } else if (!dictionary.HasKey("action")) {
    envelope_error = kErrorMissingActionProp;
  } else if (!dictionary.HasKey("data")) {
    envelope_error = kErrorMissingDataProp;
  }
  if (envelope_error) {
    PostError(parameterError, envelope_error);
    return;
  }
  const std::string action = dictionary.Get("action").AsString();
  const pp::VarDictionary data(dictionary.Get("data"));
  // A false return means no override claimed the action: that only logs a warning, and the page
  // gets no reply.
  if (!HandleMessage(action, data)) s_log.Warn(kWarnUnhandledMessage + action);
}

// The base handles no actions; overrides return true for the ones they process.
bool BaseInstance::HandleMessage(const std::string&, const pp::VarDictionary&) { return false; }

void BaseInstance::PostMsg(const pp::Var& message) {
  // The destructor waits on this same lock, so the instance cannot go away between the null check
  // and taking a callback from its factory.
  std::lock_guard<std::mutex> hold(s_instance_lock_);
  if (!s_instance_) return;
  // Queuing on the main loop makes PostMessage run on the main thread, as PostMessageHandler
  // checks, whichever thread called PostMsg.
  pp::MessageLoop::GetForMainThread().PostWork(
      s_instance_->factory_.NewCallback(&BaseInstance::PostMessageHandler, message));
}

void BaseInstance::PostEvent(const std::string& name, pp::Var* data) {
  pp::VarDictionary message;
  message.Set("event", name);
  if (data) message.Set("data", *data);
  PostMsg(message);
}

void BaseInstance::PostError(const std::string& code, const std::string& details) {
  // The console hears of every error the page gets, as of every failed
  // completion.
  s_log.Error(details);
  pp::VarDictionary message;
  message.Set("errorCode", code);
  message.Set("errorDetails", details);
  PostMsg(message);
}

void BaseInstance::PostError(ErrorCode code, const std::string& details) {
  PostError(ErrorCodeToString(code), details);
}

// The reply's event is the command name plus "Complete", so "load" gives "loadComplete"; errorCode
// reads "none" when the code is 0.
void BaseInstance::PostCommandComplete(const std::string& command, const Result& result,
                                       pp::VarDictionary* data) {
  if (result.code == 0) {
    s_log.Debug("completed " + command);
  } else {
    s_log.Error("completed " + command + ", " + result.details);
  }
  pp::VarDictionary message;
  message.Set("event", command + "Complete");
  // A code outside the enumeration reaches ErrorCodeToString's fallback and is sent as
  // "unknownError".
  message.Set("errorCode", ErrorCodeToString(static_cast<ErrorCode>(result.code)));
  message.Set("errorDetails", std::string(result.details));
  if (data) message.Set("data", *data);
  PostMsg(message);
}

void BaseInstance::PostMessageHandler(int32_t, const pp::Var& message) {
  VANTLE_CHECK_THREAD(main_thread_);
  PostMessage(message);
}

Result BaseInstance::Init() { return MountDrive(); }

Result BaseInstance::MountDrive() {
  VANTLE_CHECK_THREAD(main_thread_);
  // Module::Get can be null outside a running module; the store then gets a null interface getter.
  if (!MountStore(pp_instance(),
                  pp::Module::Get() ? pp::Module::Get()->get_browser_interface() : nullptr)) {
    return Result(fileIoError, kMountFailed);
  }
  return Result();
}

void BaseInstance::LogToCurrentInstance(PP_LogLevel level, const std::string& text) {
  std::lock_guard<std::mutex> hold(s_instance_lock_);
  if (s_instance_) {
    s_instance_->LogToConsole(level, pp::Var(text));
  } else {
    // Without an instance, every level other than an error is printed with the "warning" prefix.
    std::fprintf(stderr, "%s: %s\n", level == PP_LOGLEVEL_ERROR ? "error" : "warning",
                 text.c_str());
  }
}
