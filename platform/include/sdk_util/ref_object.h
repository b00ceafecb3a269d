// An intrusively counted object. The count is atomic, so references may be
// taken and released on any thread; the last Release runs Destroy() and then
// deletes the object.
#ifndef SDK_UTIL_REF_OBJECT_H_
#define SDK_UTIL_REF_OBJECT_H_

#include <atomic>

namespace sdk_util {

class RefObject {
 public:
  RefObject() = default;
  RefObject(const RefObject&) = delete;
  RefObject& operator=(const RefObject&) = delete;

  int RefCount() const { return ref_count_.load(std::memory_order_acquire); }

  void Acquire() { ref_count_.fetch_add(1, std::memory_order_relaxed); }

  // True when this was the last reference and the object is gone.
  bool Release() {
    if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
    Destroy();
    delete this;
    return true;
  }

 protected:
  virtual ~RefObject() = default;
  // Called once, before the deletion, while the object is still whole.
  virtual void Destroy() {}

 private:
  std::atomic<int> ref_count_{0};
};

}  // namespace sdk_util

#endif  // SDK_UTIL_REF_OBJECT_H_
