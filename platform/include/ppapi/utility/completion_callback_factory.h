// Makes completion callbacks that call a member function of one object with
// copies of bound arguments. CancelAll (and the factory's destruction)
// detaches every callback made so far: run later, they do nothing. A callback
// checks that its object is still attached under a mutex and then calls the
// method outside it, so CancelAll does not wait for a callback that is
// already running; owners stop their threads before they go.
#ifndef PPAPI_UTILITY_COMPLETION_CALLBACK_FACTORY_H_
#define PPAPI_UTILITY_COMPLETION_CALLBACK_FACTORY_H_

#include <stdint.h>

#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ppapi/cpp/completion_callback.h"

namespace pp {

// Thread models of the factory. This factory is always safe to use from
// several threads; the tags keep the platform's spelling.
struct ThreadSafeThreadTraits {};
struct NonThreadSafeThreadTraits {};

template <typename T, typename ThreadTraits = NonThreadSafeThreadTraits>
class CompletionCallbackFactory {
 public:
  explicit CompletionCallbackFactory(T* object = nullptr)
      : object_(object), back_(std::make_shared<BackPointer>(object)) {}
  ~CompletionCallbackFactory() { CancelAll(); }
  CompletionCallbackFactory(const CompletionCallbackFactory&) = delete;
  CompletionCallbackFactory& operator=(const CompletionCallbackFactory&) = delete;

  // Binds a factory made without an object.
  void Initialize(T* object) {
    std::lock_guard<std::mutex> hold(lock_);
    object_ = object;
    std::lock_guard<std::mutex> hold_back(back_->lock);
    back_->object = object;
  }

  T* GetObject() {
    std::lock_guard<std::mutex> hold(lock_);
    return object_;
  }

  // Detaches every callback made so far; later callbacks work again.
  void CancelAll() {
    std::lock_guard<std::mutex> hold(lock_);
    {
      std::lock_guard<std::mutex> hold_back(back_->lock);
      back_->object = nullptr;
    }
    back_ = std::make_shared<BackPointer>(object_);
  }

  // method(result, bound...) with zero to three (or more) bound arguments,
  // each stored as a copy of the method's parameter type.
  template <typename R, typename... P, typename... A>
  CompletionCallback NewCallback(R (T::*method)(int32_t, P...), const A&... args) {
    return Make(method, PP_COMPLETIONCALLBACK_FLAG_NONE, args...);
  }

  template <typename R, typename... P, typename... A>
  CompletionCallback NewOptionalCallback(R (T::*method)(int32_t, P...), const A&... args) {
    return Make(method, PP_COMPLETIONCALLBACK_FLAG_OPTIONAL, args...);
  }

  // method(result, output, bound...): the call writes the output first. The
  // output is kept as the first bound argument.
  template <typename R, typename O, typename... P, typename... A>
  CompletionCallbackWithOutput<std::decay_t<O>> NewCallbackWithOutput(R (T::*method)(int32_t, O,
                                                                                     P...),
                                                                      const A&... args) {
    static_assert(sizeof...(P) == sizeof...(A), "one argument per bound parameter");
    using Output = std::decay_t<O>;
    using Args = std::tuple<Output, std::decay_t<P>...>;
    using Data = CallbackData<R (T::*)(int32_t, O, P...), Args>;
    auto data = std::make_shared<Data>(CurrentBackPointer(), method, Args(Output(), args...));
    return CompletionCallbackWithOutput<Output>(&Data::Thunk, data.get(), &std::get<0>(data->args),
                                                data);
  }

 private:
  struct BackPointer {
    explicit BackPointer(T* o) : object(o) {}
    std::mutex lock;
    T* object;
  };

  // The object, or null when the factory was cancelled or destroyed.
  static T* Resolve(BackPointer& back) {
    std::lock_guard<std::mutex> hold(back.lock);
    return back.object;
  }

  template <typename Method, typename Args>
  struct CallbackData {
    CallbackData(std::shared_ptr<BackPointer> b, Method m, Args a)
        : back(std::move(b)), method(m), args(std::move(a)) {}
    static void Thunk(void* user_data, int32_t result) {
      auto* self = static_cast<CallbackData*>(user_data);
      T* object = Resolve(*self->back);
      if (!object) return;
      std::apply([&](auto&... bound) { (object->*(self->method))(result, bound...); }, self->args);
    }
    std::shared_ptr<BackPointer> back;
    Method method;
    Args args;
  };

  std::shared_ptr<BackPointer> CurrentBackPointer() {
    std::lock_guard<std::mutex> hold(lock_);
    return back_;
  }

  template <typename R, typename... P, typename... A>
  CompletionCallback Make(R (T::*method)(int32_t, P...), int32_t flags, const A&... args) {
    static_assert(sizeof...(P) == sizeof...(A), "one argument per bound parameter");
    using Args = std::tuple<std::decay_t<P>...>;
    using Data = CallbackData<R (T::*)(int32_t, P...), Args>;
    auto data = std::make_shared<Data>(CurrentBackPointer(), method, Args(args...));
    return CompletionCallback(&Data::Thunk, data.get(), flags, data);
  }

  std::mutex lock_;
  T* object_;
  std::shared_ptr<BackPointer> back_;
};

}  // namespace pp

#endif  // PPAPI_UTILITY_COMPLETION_CALLBACK_FACTORY_H_
