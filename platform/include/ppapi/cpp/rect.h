// A rectangle: top-left point and size.
#ifndef PPAPI_CPP_RECT_H_
#define PPAPI_CPP_RECT_H_

#include <stdint.h>

#include "ppapi/cpp/point.h"
#include "ppapi/cpp/size.h"

namespace pp {

class Rect {
 public:
  Rect() = default;
  Rect(int32_t x, int32_t y, int32_t width, int32_t height) : point_(x, y), size_(width, height) {}
  Rect(const Point& point, const Size& size) : point_(point), size_(size) {}
  explicit Rect(const Size& size) : size_(size) {}

  int32_t x() const { return point_.x(); }
  int32_t y() const { return point_.y(); }
  int32_t width() const { return size_.width(); }
  int32_t height() const { return size_.height(); }
  int32_t right() const { return x() + width(); }
  int32_t bottom() const { return y() + height(); }
  const Point& point() const { return point_; }
  const Size& size() const { return size_; }

  void set_x(int32_t x) { point_.set_x(x); }
  void set_y(int32_t y) { point_.set_y(y); }
  void set_width(int32_t width) { size_.set_width(width); }
  void set_height(int32_t height) { size_.set_height(height); }

  bool IsEmpty() const { return size_.IsEmpty(); }

  // The common part of both rectangles; (0, 0, 0, 0) when they do not overlap.
  // Computed in 64 bits, so far-away rectangles cannot wrap around.
  Rect Intersect(const Rect& other) const;

  bool operator==(const Rect& other) const {
    return point_ == other.point_ && size_ == other.size_;
  }
  bool operator!=(const Rect& other) const { return !(*this == other); }

 private:
  Point point_;
  Size size_;
};

}  // namespace pp

#endif  // PPAPI_CPP_RECT_H_
