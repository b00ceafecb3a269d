/*
 * Keeps a callback's function, data, flags and owner in one shared state. Every copy of a
 * CompletionCallback therefore runs the function at most once between them, and the owner stays
 * alive until the last copy goes.
 */
#include "ppapi/cpp/completion_callback.h"

namespace pp {

namespace {

const PP_CompletionCallback kBlocking = {nullptr, nullptr, PP_COMPLETIONCALLBACK_FLAG_NONE};

}  // namespace

CompletionCallback::CompletionCallback(PP_CompletionCallback_Func func, void* user_data,
                                       int32_t flags, std::shared_ptr<void> owner)
    : state_(std::make_shared<State>()) {
  state_->callback = {func, user_data, flags};
  state_->owner = std::move(owner);
}

void CompletionCallback::Run(int32_t result) const {
  if (!state_ || !state_->callback.func) return;
  // Only the first Run across all copies gets past this, even when threads race; a call without
  // state or function returns without marking it ran.
  if (state_->ran.exchange(true)) return;
  state_->callback.func(state_->callback.user_data, result);
}

bool CompletionCallback::IsOptional() const {
  return state_ && (state_->callback.flags & PP_COMPLETIONCALLBACK_FLAG_OPTIONAL) != 0;
}

int32_t CompletionCallback::flags() const {
  return state_ ? state_->callback.flags : PP_COMPLETIONCALLBACK_FLAG_NONE;
}

void CompletionCallback::set_flags(int32_t flags) {
  if (state_) state_->callback.flags = flags;
}

const PP_CompletionCallback& CompletionCallback::pp_completion_callback() const {
  return state_ ? state_->callback : kBlocking;
}

}  // namespace pp
