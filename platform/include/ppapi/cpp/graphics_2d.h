// A 2D graphics context: the picture shown in the plug-in area once it is
// bound to the instance. Paints go into a pending picture; Flush publishes it
// and completes later on the main loop. At most one flush is outstanding.
// Calls must come from the main thread. When the last copy goes, a flush
// still outstanding completes with PP_ERROR_ABORTED on the main loop.
#ifndef PPAPI_CPP_GRAPHICS_2D_H_
#define PPAPI_CPP_GRAPHICS_2D_H_

#include <stdint.h>

#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/instance_handle.h"
#include "ppapi/cpp/point.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/size.h"

namespace pp {

class Graphics2D : public Resource {
 public:
  Graphics2D() = default;
  // Null (as a failed creation) when a side is 0, negative or too large.
  Graphics2D(const InstanceHandle& instance, const Size& size, bool is_always_opaque);

  Size size() const;

  // Copies the image into the pending picture with its top-left corner at
  // `top_left`, clipped to the context.
  void PaintImageData(const ImageData& image, const Point& top_left);
  // PP_OK_COMPLETIONPENDING and the callback runs later on the main loop;
  // PP_ERROR_BADRESOURCE on a null context and PP_ERROR_INPROGRESS while a
  // flush is outstanding, in both cases without running the callback;
  // PP_ERROR_BLOCKS_MAIN_THREAD for the blocking form.
  int32_t Flush(const CompletionCallback& callback);
};

}  // namespace pp

#endif  // PPAPI_CPP_GRAPHICS_2D_H_
