// A thread's queue of work. Work runs first in, first out (ordered by due
// time, then by posting order); work posted before the loop runs is kept and
// runs once it does. On quit the task in progress finishes and the rest are
// dropped without running.
#ifndef PPAPI_CPP_MESSAGE_LOOP_H_
#define PPAPI_CPP_MESSAGE_LOOP_H_

#include <stdint.h>

#include <memory>

#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/instance_handle.h"
#include "ppapi/cpp/resource.h"

namespace pp_stub {
class MessageLoopImpl;
}

namespace pp {

class MessageLoop : public Resource {
 public:
  MessageLoop() = default;                               // null
  explicit MessageLoop(const InstanceHandle& instance);  // a new loop, not attached
  explicit MessageLoop(std::shared_ptr<pp_stub::MessageLoopImpl> impl);

  // Callable from any thread. The main loop is null before the browser has
  // one; GetCurrent is null on threads without a loop (the audio thread).
  static MessageLoop GetForMainThread();
  static MessageLoop GetCurrent();

  // PP_OK; PP_ERROR_INPROGRESS when this thread or this loop already has a
  // partner; PP_ERROR_BADRESOURCE for a null loop.
  int32_t AttachToCurrentThread();
  // Runs work until PostQuit. PP_ERROR_WRONG_THREAD when the loop is not
  // attached to this thread; PP_ERROR_INPROGRESS when it is already running.
  int32_t Run();
  // Thread-safe. PP_OK; PP_ERROR_BADARGUMENT for the blocking form;
  // PP_ERROR_FAILED once the loop is destroyed (or for a null loop).
  int32_t PostWork(const CompletionCallback& callback, int64_t delay_ms = 0);
  // Makes Run return after the current task; the rest of the queue is
  // dropped. With should_destroy the loop takes no more work.
  int32_t PostQuit(bool should_destroy);

  pp_stub::MessageLoopImpl* impl() const;
};

}  // namespace pp

#endif  // PPAPI_CPP_MESSAGE_LOOP_H_
