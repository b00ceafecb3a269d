// A platform image: 4-byte pixels with a row stride of the platform's
// choosing. This platform pads every row by at least 64 bytes (rows start on
// 64-byte boundaries), so code that assumes stride == 4 * width goes wrong
// visibly. An image made without clearing is filled with the marker byte
// 0xCD. Copies share the pixels.
#ifndef PPAPI_CPP_IMAGE_DATA_H_
#define PPAPI_CPP_IMAGE_DATA_H_

#include <stdint.h>

#include "ppapi/c/ppb_image_data.h"
#include "ppapi/cpp/instance_handle.h"
#include "ppapi/cpp/point.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/size.h"

namespace pp {

class ImageData : public Resource {
 public:
  static constexpr uint8_t kUnclearedByte = 0xCD;
  static constexpr int32_t kMaxSide = 16384;

  ImageData() = default;
  // Null when a side is 0 or negative, above kMaxSide, or memory is short.
  ImageData(const InstanceHandle& instance, PP_ImageDataFormat format, const Size& size,
            bool init_to_zero);

  PP_ImageDataFormat format() const;
  Size size() const;
  int32_t stride() const;
  void* data() const;

  // The bytes of pixel (x, y); null outside the image.
  uint32_t* GetAddr32(const Point& point) const;

  static PP_ImageDataFormat GetNativeImageDataFormat() { return PP_IMAGEDATAFORMAT_BGRA_PREMUL; }
};

}  // namespace pp

#endif  // PPAPI_CPP_IMAGE_DATA_H_
