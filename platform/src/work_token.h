// Follows the work that one action of the stopped clock starts (a sound
// callback), through every loop it is posted to, so that the clock can wait
// for all of it before it moves on: on a stopped clock that work takes no
// time, as it would take next to none against a real one.
//
// Work posted without delay while a thread runs under a token carries the
// token, and so does everything that work posts in turn; the token counts the
// pieces queued or running. Delayed work keeps real time and carries none.
#ifndef PLATFORM_SRC_WORK_TOKEN_H_
#define PLATFORM_SRC_WORK_TOKEN_H_

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace pp_stub {

class WorkToken {
 public:
  // A piece of work that carries the token is about to be queued.
  void Add();
  // It is in its queue now: a waiter may take it.
  void Queued();
  // It ran, or its queue dropped it.
  void Done();

  // Waits until no piece is left. Pieces queued on the calling thread's own
  // loop are run here, in order, since that loop runs nothing while its
  // thread waits; nothing else of that loop runs. False when pieces are
  // still left at `deadline`.
  bool WaitUntilDone(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int64_t outstanding_ = 0;
  uint64_t changes_ = 0;  // moves whenever a waiter may have something to do
};

// The token of the work the calling thread runs now (null: none).
std::shared_ptr<WorkToken> CurrentWorkToken();

// Runs the calling thread under `token` for the scope's life (null: none).
class WorkTokenScope {
 public:
  explicit WorkTokenScope(std::shared_ptr<WorkToken> token);
  ~WorkTokenScope();
  WorkTokenScope(const WorkTokenScope&) = delete;
  WorkTokenScope& operator=(const WorkTokenScope&) = delete;

 private:
  std::shared_ptr<WorkToken> previous_;
};

}  // namespace pp_stub

#endif  // PLATFORM_SRC_WORK_TOKEN_H_
