// What the browser tells an instance about its plug-in area.
#ifndef PPAPI_CPP_VIEW_H_
#define PPAPI_CPP_VIEW_H_

#include "ppapi/cpp/rect.h"

namespace pp {

class View {
 public:
  View() = default;
  explicit View(const Rect& rect) : rect_(rect) {}

  // The plug-in area in page coordinates. Sides may be negative when the
  // page sends nonsense; readers clamp them.
  Rect GetRect() const { return rect_; }

 private:
  Rect rect_;
};

}  // namespace pp

#endif  // PPAPI_CPP_VIEW_H_
