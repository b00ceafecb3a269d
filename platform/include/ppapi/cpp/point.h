// A point in the plug-in area, in pixels.
#ifndef PPAPI_CPP_POINT_H_
#define PPAPI_CPP_POINT_H_

#include <stdint.h>

namespace pp {

// Holds an x and a y pixel coordinate as 32-bit integers, (0, 0) by default, with no range checks
// on construction or set; two points are equal only when both coordinates match.
class Point {
 public:
  Point() = default;
  Point(int32_t x, int32_t y) : x_(x), y_(y) {}

  int32_t x() const { return x_; }
  int32_t y() const { return y_; }
  void set_x(int32_t x) { x_ = x; }
  void set_y(int32_t y) { y_ = y; }

  bool operator==(const Point& other) const { return x_ == other.x_ && y_ == other.y_; }
  bool operator!=(const Point& other) const { return !(*this == other); }

 private:
  int32_t x_ = 0;
  int32_t y_ = 0;
};

}  // namespace pp

#endif  // PPAPI_CPP_POINT_H_
