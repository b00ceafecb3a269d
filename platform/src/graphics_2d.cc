/*
 * Backs pp::Graphics2D with a pixel array per context and one process-wide screen that the bound
 * context publishes to. PaintImageData clips an image into the context's BGRA array. Flush marks
 * the context busy, copies the array to the shared screen if the context is bound, and then
 * schedules the flush's completion. In automatic mode the completion is posted to the main loop
 * after the configured delay. In manual mode it is held until CompletePendingFlushes posts it.
 * ScreenState is guarded by one mutex, and callbacks run outside it.
 */
#include "ppapi/cpp/graphics_2d.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "browser_state.h"
#include "check.h"
#include "graphics_2d_impl.h"
#include "image_data_impl.h"
#include "message_loop_impl.h"

namespace pp_stub {

namespace {

// Process-wide display state. Every field is read and written only under `lock`, and ResetGraphics
// puts each one back to its starting value.
struct ScreenState {
  std::mutex lock;
  std::shared_ptr<const Picture> screen;  // null until a bound context flushes
  std::function<void(const Picture&)> flush_sink;
  FlushMode mode = FlushMode::kAuto;
  int delay_ms = 0;
  std::vector<std::weak_ptr<Graphics2DImpl>> held;  // flushes waiting for a manual completion
};

// A function-local static is built on first use, so no order of static initialisation across files
// matters.
ScreenState& GetScreenState() {
  static ScreenState state;
  return state;
}

// Completes the flush of a context that may be gone by then.
pp::CompletionCallback CompletionFor(const std::shared_ptr<Graphics2DImpl>& impl) {
  std::weak_ptr<Graphics2DImpl> weak = impl;
  // Holding only a weak reference lets a context be destroyed before its completion runs. Its
  // destructor then aborts the flush instead.
  return MakeCallback([weak](int32_t) {
    if (auto alive = weak.lock()) alive->CompleteFlush(PP_OK);
  });
}

// Holds the flush for CompletePendingFlushes in manual mode; otherwise posts
// its completion for after the delay.
void ScheduleCompletion(const std::shared_ptr<Graphics2DImpl>& impl) {
  ScreenState& state = GetScreenState();
  int delay_ms = 0;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    // Manual mode keeps the context only weakly and posts nothing. The flush stays pending until
    // CompletePendingFlushes, so a second Flush meanwhile gets PP_ERROR_INPROGRESS.
    if (state.mode == FlushMode::kManual) {
      state.held.push_back(impl);
      return;
    }
    delay_ms = state.delay_ms;
  }
  // The post is made after the lock is released, with the delay read while it was held.
  MainLoop()->Post(CompletionFor(impl), delay_ms, PP_OK);
}

}  // namespace

// The pixel array starts zeroed and holds width * height * 4 bytes, for example 100x50 gives 20000
// bytes. The size_t casts keep the product from overflowing int.
Graphics2DImpl::Graphics2DImpl(PP_Instance instance, const pp::Size& size)
    : instance_(instance),
      size_(size),
      picture_(static_cast<size_t>(size.width()) * static_cast<size_t>(size.height()) * 4, 0) {}

// A flush still pending at destruction would otherwise never run its callback.
Graphics2DImpl::~Graphics2DImpl() {
  if (!flush_pending_) return;
  std::shared_ptr<MessageLoopImpl> loop = MainLoop();
  if (loop) loop->Post(flush_callback_, 0, PP_ERROR_ABORTED);
}

void Graphics2DImpl::BeginFlush(const pp::CompletionCallback& callback) {
  flush_pending_ = true;
  flush_callback_ = callback;
}

void Graphics2DImpl::CompleteFlush(int32_t result) {
  if (!flush_pending_) return;
  flush_pending_ = false;
  // The callback is moved out and the pending flag cleared before it runs, so the callback may
  // call Flush again without its new callback being overwritten.
  pp::CompletionCallback callback = std::move(flush_callback_);
  flush_callback_ = pp::CompletionCallback();
  callback.Run(result);
}

// Stores the picture as the current screen and hands it to the flush sink, if one is set.
void PublishScreen(Picture picture) {
  ScreenState& state = GetScreenState();
  auto shown = std::make_shared<const Picture>(std::move(picture));
  std::function<void(const Picture&)> sink;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.screen = shown;
    sink = state.flush_sink;
  }
  // The sink runs outside the lock so it may call LastScreen or SetFlushSink without deadlocking
  // on the non-recursive mutex.
  if (sink) sink(*shown);
}

Picture LastScreen() {
  ScreenState& state = GetScreenState();
  std::lock_guard<std::mutex> hold(state.lock);
  // Returns a copy, or an empty Picture when nothing has been published since start or
  // ResetGraphics.
  return state.screen ? *state.screen : Picture();
}

void SetFlushSink(std::function<void(const Picture&)> sink) {
  ScreenState& state = GetScreenState();
  std::lock_guard<std::mutex> hold(state.lock);
  state.flush_sink = std::move(sink);
}

void SetFlushMode(FlushMode mode, int delay_ms) {
  ScreenState& state = GetScreenState();
  std::lock_guard<std::mutex> hold(state.lock);
  state.mode = mode;
  // A negative delay is clamped to 0, so completions are posted at once.
  state.delay_ms = std::max(delay_ms, 0);
}

int CompletePendingFlushes() {
  std::vector<std::weak_ptr<Graphics2DImpl>> held;
  {
    ScreenState& state = GetScreenState();
    std::lock_guard<std::mutex> hold(state.lock);
    // Swapping takes the whole held list under the lock and empties it, so flushes held while
    // posting wait for the next call.
    held.swap(state.held);
  }
  std::shared_ptr<MessageLoopImpl> loop = MainLoop();
  int count = 0;
  for (auto& weak : held) {
    auto impl = weak.lock();
    // A context destroyed while held is skipped and not counted. Its destructor already aborted
    // the flush.
    if (!impl || !loop) continue;
    loop->Post(CompletionFor(impl), 0, PP_OK);
    ++count;
  }
  return count;
}

void ResetGraphics() {
  ScreenState& state = GetScreenState();
  std::lock_guard<std::mutex> hold(state.lock);
  state.screen = nullptr;
  state.flush_sink = nullptr;
  state.mode = FlushMode::kAuto;
  state.delay_ms = 0;
  state.held.clear();
}

}  // namespace pp_stub

namespace pp {

namespace {

// The unchecked cast relies on every non-null Graphics2D holding a Graphics2DImpl.
pp_stub::Graphics2DImpl* ImplOf(const Resource& resource) {
  return static_cast<pp_stub::Graphics2DImpl*>(resource.stub_object().get());
}

}  // namespace

Graphics2D::Graphics2D(const InstanceHandle& instance, const Size& size, bool) {
  PP_STUB_CHECK(pp_stub::IsMainThread());
  // A size the platform refuses leaves the resource null, and every later call treats it as
  // absent.
  if (!pp_stub::IsPictureSize(size)) return;
  object_ = std::make_shared<pp_stub::Graphics2DImpl>(instance.pp_instance(), size);
}

Size Graphics2D::size() const { return is_null() ? Size() : ImplOf(*this)->size(); }

void Graphics2D::PaintImageData(const ImageData& image, const Point& top_left) {
  PP_STUB_CHECK(pp_stub::IsMainThread());
  if (is_null() || image.is_null()) return;
  pp_stub::Graphics2DImpl* impl = ImplOf(*this);
  const int64_t width = impl->size().width(), height = impl->size().height();
  // Clips the image to the context, for example context 100x50, image 30x20 at (-10,40): left 0,
  // top 40, right 20, bottom 50, so rows 40..49 take 20 pixels each. int64_t keeps x plus width
  // from overflowing.
  const int64_t left = std::max<int64_t>(top_left.x(), 0);
  const int64_t top = std::max<int64_t>(top_left.y(), 0);
  const int64_t right = std::min<int64_t>(int64_t{top_left.x()} + image.size().width(), width);
  const int64_t bottom = std::min<int64_t>(int64_t{top_left.y()} + image.size().height(), height);
  if (left >= right || top >= bottom) return;
  const uint8_t* source = static_cast<const uint8_t*>(image.data());
  for (int64_t y = top; y < bottom; ++y) {
    // The source row is y minus the image's top, stepped by the image stride. The column skips
    // what fell left of 0, which is 10 pixels in the example above.
    const uint8_t* from = source + (y - top_left.y()) * image.stride() + (left - top_left.x()) * 4;
    std::memcpy(impl->picture().data() + (y * width + left) * 4, from,
                static_cast<size_t>(right - left) * 4);
  }
}

int32_t Graphics2D::Flush(const CompletionCallback& callback) {
  PP_STUB_CHECK(pp_stub::IsMainThread());
  if (is_null()) return PP_ERROR_BADRESOURCE;
  // A blocking callback would wait on the main thread for a completion that the main loop itself
  // must run.
  if (callback.IsBlocking()) return PP_ERROR_BLOCKS_MAIN_THREAD;
  auto impl = std::static_pointer_cast<pp_stub::Graphics2DImpl>(object_);
  if (impl->flush_pending()) return PP_ERROR_INPROGRESS;
  impl->BeginFlush(callback);
  // An unbound context still completes its flush but changes nothing on screen.
  if (impl->bound()) {
    pp_stub::Picture picture;
    picture.width = impl->size().width();
    picture.height = impl->size().height();
    picture.bgra = impl->picture();
    pp_stub::PublishScreen(std::move(picture));
  }
  pp_stub::ScheduleCompletion(impl);
  return PP_OK_COMPLETIONPENDING;
}

}  // namespace pp
