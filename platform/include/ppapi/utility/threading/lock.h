// A plain (non-recursive) lock and its scoped holder.
#ifndef PPAPI_UTILITY_THREADING_LOCK_H_
#define PPAPI_UTILITY_THREADING_LOCK_H_

#include <mutex>

namespace pp {

// Wraps one std::mutex, so a thread must not Acquire it again while it holds it. AutoLock acquires
// in its constructor and releases in its destructor, so every exit from the scope frees the lock;
// neither type can be copied.
class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void Acquire() { mutex_.lock(); }
  void Release() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

class AutoLock {
 public:
  explicit AutoLock(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  ~AutoLock() { lock_.Release(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  Lock& lock_;
};

}  // namespace pp

#endif  // PPAPI_UTILITY_THREADING_LOCK_H_
