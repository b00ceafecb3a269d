// A plain mutex with Lock/Unlock, as the SDK utilities spell it.
#ifndef SDK_UTIL_SIMPLE_LOCK_H_
#define SDK_UTIL_SIMPLE_LOCK_H_

#include <mutex>

namespace sdk_util {

class SimpleLock {
 public:
  SimpleLock() = default;
  SimpleLock(const SimpleLock&) = delete;
  SimpleLock& operator=(const SimpleLock&) = delete;

  void Lock() const { mutex_.lock(); }
  void Unlock() const { mutex_.unlock(); }
  std::mutex& mutex() const { return mutex_; }

 private:
  mutable std::mutex mutex_;
};

}  // namespace sdk_util

#endif  // SDK_UTIL_SIMPLE_LOCK_H_
