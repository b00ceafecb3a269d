// Completion callbacks: a function, its user data and flags, run at most once
// over all copies. A callback may carry an owner object that lives as long as
// any copy; callbacks dropped without running (a loop that quits with work
// queued) release it, so nothing leaks.
#ifndef PPAPI_CPP_COMPLETION_CALLBACK_H_
#define PPAPI_CPP_COMPLETION_CALLBACK_H_

#include <stdint.h>

#include <atomic>
#include <memory>

#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_errors.h"

namespace pp {

class CompletionCallback {
 public:
  // The blocking form: calls that receive it complete before they return.
  CompletionCallback() = default;
  CompletionCallback(PP_CompletionCallback_Func func, void* user_data,
                     int32_t flags = PP_COMPLETIONCALLBACK_FLAG_NONE)
      : CompletionCallback(func, user_data, flags, nullptr) {}
  CompletionCallback(PP_CompletionCallback_Func func, void* user_data, int32_t flags,
                     std::shared_ptr<void> owner);

  // Runs the function with the result, the first time only.
  void Run(int32_t result) const;

  // An optional callback is not run when its call completes at once.
  bool IsOptional() const;
  int32_t flags() const;
  void set_flags(int32_t flags);

  // True for the blocking form (no function).
  bool IsBlocking() const { return !state_ || !state_->callback.func; }
  const PP_CompletionCallback& pp_completion_callback() const;

 private:
  struct State {
    PP_CompletionCallback callback{};
    std::atomic<bool> ran{false};
    std::shared_ptr<void> owner;
  };
  std::shared_ptr<State> state_;
};

// A callback whose call also delivers a value: the call writes it to
// output() before the callback runs.
template <typename T>
class CompletionCallbackWithOutput : public CompletionCallback {
 public:
  // The blocking form, writing into `output`.
  explicit CompletionCallbackWithOutput(T* output) : output_(output) {}
  CompletionCallbackWithOutput(PP_CompletionCallback_Func func, void* user_data, T* output,
                               std::shared_ptr<void> owner = nullptr)
      : CompletionCallback(func, user_data, PP_COMPLETIONCALLBACK_FLAG_NONE, std::move(owner)),
        output_(output) {}

  T* output() const { return output_; }

 private:
  T* output_ = nullptr;
};

// The callback that asks a call to block until it completes.
inline CompletionCallback BlockUntilComplete() { return CompletionCallback(); }

}  // namespace pp

#endif  // PPAPI_CPP_COMPLETION_CALLBACK_H_
