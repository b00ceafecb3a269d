// Holds a SimpleLock for the life of the holder.
#ifndef SDK_UTIL_AUTO_LOCK_H_
#define SDK_UTIL_AUTO_LOCK_H_

#include "sdk_util/simple_lock.h"

namespace sdk_util {

class AutoLock {
 public:
  explicit AutoLock(const SimpleLock& lock) : lock_(lock) { lock_.Lock(); }
  explicit AutoLock(const SimpleLock* lock) : AutoLock(*lock) {}
  ~AutoLock() { lock_.Unlock(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  const SimpleLock& lock_;
};

}  // namespace sdk_util

#endif  // SDK_UTIL_AUTO_LOCK_H_
