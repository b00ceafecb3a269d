// A counted reference to a RefObject.
#ifndef SDK_UTIL_SCOPED_REF_H_
#define SDK_UTIL_SCOPED_REF_H_

#include <type_traits>
#include <utility>

#include "sdk_util/ref_object.h"

namespace sdk_util {

template <class T>
class ScopedRef {
 public:
  ScopedRef() = default;
  explicit ScopedRef(T* object) { reset(object); }
  ScopedRef(const ScopedRef& other) { reset(other.object_); }
  ScopedRef(ScopedRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible<U*, T*>::value>>
  ScopedRef(const ScopedRef<U>& other) {  // NOLINT: converts like a pointer
    reset(other.get());
  }
  ~ScopedRef() { reset(); }

  ScopedRef& operator=(const ScopedRef& other) {
    reset(other.object_);
    return *this;
  }
  ScopedRef& operator=(ScopedRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }

  // Takes a reference to `object` (which may be null) and drops the old one.
  void reset(T* object = nullptr) {
    if (object) object->Acquire();
    T* old = std::exchange(object_, object);
    if (old) old->Release();
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace sdk_util

#endif  // SDK_UTIL_SCOPED_REF_H_
