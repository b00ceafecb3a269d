/*
 * Intersects two rectangles, returning an empty Rect when they do not overlap.
 */
#include "ppapi/cpp/rect.h"

#include <algorithm>

namespace pp {

Rect Rect::Intersect(const Rect& other) const {
  // The edges are computed in 64 bits so that x plus width cannot overflow; rectangles that only
  // touch, such as (0,0,10,10) and (10,0,5,5), give left 10 equal to right 10 and so an empty
  // result.
  const int64_t left = std::max<int64_t>(x(), other.x());
  const int64_t top = std::max<int64_t>(y(), other.y());
  const int64_t right =
      std::min<int64_t>(int64_t{x()} + width(), int64_t{other.x()} + other.width());
  const int64_t bottom =
      std::min<int64_t>(int64_t{y()} + height(), int64_t{other.y()} + other.height());
  if (left >= right || top >= bottom) return Rect();
  return Rect(static_cast<int32_t>(left), static_cast<int32_t>(top),
              static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top));
}

}  // namespace pp
