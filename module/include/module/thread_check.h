// Checks that code meant for one thread runs on it. A ThreadCheck remembers
// one thread: the one given at construction, or else the first that checks
// it. VANTLE_CHECK_THREAD(check) stops the process with a message naming the
// place when the calling thread is another one.
//
// The checks are on in builds with assertions and in sanitizer builds
// (VANTLE_THREAD_CHECKS, set by the build for those); elsewhere the macro
// compiles to nothing. The ThreadCheck itself is the same in every build, so
// objects that hold one have one layout whatever a file was compiled with.
#ifndef MODULE_THREAD_CHECK_H_
#define MODULE_THREAD_CHECK_H_

#include <atomic>
#include <thread>

class ThreadCheck {
 public:
  // Bound to the first thread that checks.
  ThreadCheck() = default;
  // Bound to `owner` from the start.
  explicit ThreadCheck(std::thread::id owner) : owner_(owner) {}
  ThreadCheck(const ThreadCheck&) = delete;
  ThreadCheck& operator=(const ThreadCheck&) = delete;

  // Whether the calling thread is the bound one; an unbound check binds to
  // the caller and answers true.
  bool CalledOnBoundThread();

 private:
  std::atomic<std::thread::id> owner_{};
};

// Writes "<file>:<line>: <function> called on the wrong thread (<what>)" to
// standard error and aborts.
[[noreturn]] void ThreadCheckFailed(const char* what, const char* file, int line,
                                    const char* function);

#if defined(VANTLE_THREAD_CHECKS) || !defined(NDEBUG)
#define VANTLE_THREAD_CHECKS_ON 1
#define VANTLE_CHECK_THREAD(check)                      \
  ((check).CalledOnBoundThread() ? static_cast<void>(0) \
                                 : ThreadCheckFailed(#check, __FILE__, __LINE__, __func__))
#else
#define VANTLE_THREAD_CHECKS_ON 0
#define VANTLE_CHECK_THREAD(check) static_cast<void>(0)
#endif

#endif  // MODULE_THREAD_CHECK_H_
