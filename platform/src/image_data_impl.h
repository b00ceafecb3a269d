// The pixels behind pp::ImageData.
#ifndef PLATFORM_SRC_IMAGE_DATA_IMPL_H_
#define PLATFORM_SRC_IMAGE_DATA_IMPL_H_

#include <stdint.h>

#include <memory>

#include "pp_stub/resource_object.h"
#include "ppapi/c/ppb_image_data.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/size.h"

namespace pp_stub {

// Whether the platform makes pictures (images and graphics contexts) of this
// size: no side 0 or negative, none above ImageData::kMaxSide.
inline bool IsPictureSize(const pp::Size& size) {
  return !size.IsEmpty() && size.width() <= pp::ImageData::kMaxSide &&
         size.height() <= pp::ImageData::kMaxSide;
}

struct ImageDataImpl : ResourceObject {
  PP_ImageDataFormat format = PP_IMAGEDATAFORMAT_BGRA_PREMUL;
  pp::Size size;
  int32_t stride = 0;
  std::unique_ptr<uint8_t[]> pixels;
};

}  // namespace pp_stub

#endif  // PLATFORM_SRC_IMAGE_DATA_IMPL_H_
