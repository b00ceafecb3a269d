/*
 * Holds images at 4 bytes a pixel, either in memory it allocates itself (the size constructor and
 * set_dimensions) or as a view over an ImageData's pixels, which it never frees. owns_pixels_
 * tells Clear whether to delete, and a move hands that ownership over and leaves the source empty.
 * Copying and drawing step row by row through each bitmap's own stride, so a view with padded rows
 * still copies correctly.
 */
#include "module/bitmap_32.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

Bitmap32::Bitmap32(const pp::Size& size) {
  // A zero size keeps the default empty bitmap and allocates nothing.
  if (size.width() != 0 || size.height() != 0) set_dimensions(size);
}

// A view: it owns nothing, and its stride is the image's, which may exceed 4 × width.
Bitmap32::Bitmap32(const pp::ImageData& image)
    : width_(std::max(image.size().width(), 0)),
      height_(std::max(image.size().height(), 0)),
      stride_(image.stride()),
      pixels_(static_cast<uint8_t*>(image.data())) {}

Bitmap32::Bitmap32(Bitmap32&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      stride_(std::exchange(other.stride_, 0)),
      pixels_(std::exchange(other.pixels_, nullptr)),
      owns_pixels_(std::exchange(other.owns_pixels_, false)) {}

Bitmap32::~Bitmap32() { Clear(); }

// Only an upper bound is checked; set_dimensions has already clamped negative sides to 0.
bool Bitmap32::IsAllowedSize(int32_t width, int32_t height) {
  return width <= kMaxSide && height <= kMaxSide;
}

void Bitmap32::Clear() {
  // stride_ and owns_pixels_ are left as they were; set_dimensions sets both again after calling
  // this.
  if (owns_pixels_) delete[] pixels_;
  pixels_ = nullptr;
  width_ = 0;
  height_ = 0;
}

void Bitmap32::set_dimensions(const pp::Size& size) {
  const int32_t width = std::max(size.width(), 0);
  const int32_t height = std::max(size.height(), 0);
  // An unchanged size keeps the current pixels, so nothing is cleared or reallocated.
  if (width == width_ && height == height_) return;
  Clear();
  if (!IsAllowedSize(width, height)) {
    stride_ = 0;
    owns_pixels_ = false;
    return;
  }
  width_ = width;
  height_ = height;
  stride_ = 4 * width;
  owns_pixels_ = true;
  // Computed in size_t rather than int; a zero-area size such as 0×5 allocates nothing and leaves
  // the pixel pointer null.
  const size_t bytes = size_t{4} * static_cast<size_t>(width) * static_cast<size_t>(height);
  if (bytes) pixels_ = new (std::nothrow) uint8_t[bytes];
  if (bytes && !pixels_) {
    width_ = 0;  // out of memory: an empty bitmap
    height_ = 0;
  }
}

void Bitmap32::Draw(const Bitmap32& source, const pp::Point& at) {
  // The draw is clipped to this bitmap: a 10×10 source drawn at (-3, 2) onto a 100×100 bitmap
  // copies a 7×10 area, beginning at source column 3.
  const pp::Rect target = pp::Rect(at.x(), at.y(), source.width_, source.height_).Intersect(rect());
  if (target.IsEmpty() || !pixels_ || !source.pixels_) return;
  const int64_t source_x = int64_t{target.x()} - at.x();
  const int64_t source_y = int64_t{target.y()} - at.y();
  for (int32_t k = 0; k < target.height(); ++k) {
    const uint8_t* from = source.pixels_ + (source_y + k) * source.stride_ + source_x * 4;
    uint8_t* to = pixels_ + int64_t{target.y() + k} * stride_ + int64_t{target.x()} * 4;
    std::memcpy(to, from, size_t{4} * static_cast<size_t>(target.width()));
  }
}

// Nothing is clipped or checked: the caller must keep source_rect inside the source and the placed
// area inside this bitmap.
void Bitmap32::DrawUnchecked(const Bitmap32& source, const pp::Rect& source_rect,
                             const pp::Point& at) {
  for (int32_t k = 0; k < source_rect.height(); ++k) {
    const uint8_t* from = source.pixels_ + int64_t{source_rect.y() + k} * source.stride_ +
                          int64_t{source_rect.x()} * 4;
    uint8_t* to = pixels_ + int64_t{at.y() + k} * stride_ + int64_t{at.x()} * 4;
    std::memcpy(to, from, size_t{4} * static_cast<size_t>(source_rect.width()));
  }
}

Bitmap32& Bitmap32::operator=(const Bitmap32& other) {
  if (this != &other) Copy(other);
  return *this;
}

void Bitmap32::Copy(const Bitmap32& other) {
  if (other.width_ != width_ || other.height_ != height_) {
    set_dimensions(pp::Size(other.width_, other.height_));
  }
  // If the resize could not allocate, the sizes still differ and nothing is copied.
  if (!pixels_ || !other.pixels_ || width_ != other.width_ || height_ != other.height_) return;
  const size_t row_bytes = size_t{4} * static_cast<size_t>(width_);
  for (int32_t y = 0; y < height_; ++y) {
    std::memcpy(pixels_ + int64_t{y} * stride_, other.pixels_ + int64_t{y} * other.stride_,
                row_bytes);
  }
}
