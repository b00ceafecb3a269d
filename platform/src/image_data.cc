/*
 * Implements pp::ImageData over an ImageDataImpl holding one heap block of rows. The constructor
 * validates the size, pads each row to a 64-byte-aligned stride and fills the pixels with zero or
 * kUnclearedByte. The accessors return neutral values for a null image. GetAddr32 finds a pixel by
 * row stride and column.
 */
#include "ppapi/cpp/image_data.h"

#include <cstring>
#include <new>

#include "image_data_impl.h"

namespace pp {

namespace {

pp_stub::ImageDataImpl* ImplOf(const Resource& resource) {
  return static_cast<pp_stub::ImageDataImpl*>(resource.stub_object().get());
}

}  // namespace

ImageData::ImageData(const InstanceHandle&, PP_ImageDataFormat format, const Size& size,
                     bool init_to_zero) {
  if (!pp_stub::IsPictureSize(size)) return;
  auto impl = std::make_shared<pp_stub::ImageDataImpl>();
  impl->format = format;
  impl->size = size;
  // Every row gets at least 64 spare bytes and starts on a 64-byte boundary.
  impl->stride = (size.width() * 4 + 64 + 63) & ~63;
  const size_t bytes = static_cast<size_t>(impl->stride) * static_cast<size_t>(size.height());
  // Allocation failure leaves the image null rather than throwing.
  impl->pixels.reset(new (std::nothrow) uint8_t[bytes]);
  if (!impl->pixels) return;
  std::memset(impl->pixels.get(), init_to_zero ? 0 : kUnclearedByte, bytes);
  object_ = std::move(impl);
}

PP_ImageDataFormat ImageData::format() const {
  return is_null() ? PP_IMAGEDATAFORMAT_BGRA_PREMUL : ImplOf(*this)->format;
}

Size ImageData::size() const { return is_null() ? Size() : ImplOf(*this)->size; }

int32_t ImageData::stride() const { return is_null() ? 0 : ImplOf(*this)->stride; }

void* ImageData::data() const { return is_null() ? nullptr : ImplOf(*this)->pixels.get(); }

uint32_t* ImageData::GetAddr32(const Point& point) const {
  const Size s = size();
  if (point.x() < 0 || point.y() < 0 || point.x() >= s.width() || point.y() >= s.height()) {
    return nullptr;
  }
  // Points outside the image give null before any address is formed, and a null image has size
  // 0x0, so it always gives null.
  uint8_t* row = static_cast<uint8_t*>(data()) + static_cast<size_t>(point.y()) * stride();
  return reinterpret_cast<uint32_t*>(row) + point.x();
}

}  // namespace pp
