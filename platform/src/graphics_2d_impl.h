// The state behind pp::Graphics2D.
#ifndef PLATFORM_SRC_GRAPHICS_2D_IMPL_H_
#define PLATFORM_SRC_GRAPHICS_2D_IMPL_H_

#include <stdint.h>

#include <atomic>
#include <vector>

#include "pp_stub/resource_object.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/size.h"

namespace pp_stub {

class Graphics2DImpl : public ResourceObject {
 public:
  Graphics2DImpl(PP_Instance instance, const pp::Size& size);
  // Completes a flush still outstanding with PP_ERROR_ABORTED on the main loop.
  ~Graphics2DImpl() override;

  PP_Instance instance() const { return instance_; }
  const pp::Size& size() const { return size_; }
  void SetBound(bool bound) { bound_ = bound; }
  bool bound() const { return bound_; }

  std::vector<uint8_t>& picture() { return picture_; }  // B, G, R, A; 4 * width per row
  bool flush_pending() const { return flush_pending_; }
  void BeginFlush(const pp::CompletionCallback& callback);
  // Runs the outstanding flush's callback with `result`, if there is one.
  void CompleteFlush(int32_t result);

 private:
  const PP_Instance instance_;
  const pp::Size size_;
  std::atomic<bool> bound_{false};
  std::vector<uint8_t> picture_;
  bool flush_pending_ = false;
  pp::CompletionCallback flush_callback_;
};

}  // namespace pp_stub

#endif  // PLATFORM_SRC_GRAPHICS_2D_IMPL_H_
