// A width and a height, in pixels. Sides are kept as given, negative ones too:
// callers decide how to read them.
#ifndef PPAPI_CPP_SIZE_H_
#define PPAPI_CPP_SIZE_H_

#include <stdint.h>

namespace pp {

class Size {
 public:
  Size() = default;
  Size(int32_t width, int32_t height) : width_(width), height_(height) {}

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  void set_width(int32_t width) { width_ = width; }
  void set_height(int32_t height) { height_ = height; }

  // True when either side is 0 or negative.
  bool IsEmpty() const { return width_ <= 0 || height_ <= 0; }

  bool operator==(const Size& other) const {
    return width_ == other.width_ && height_ == other.height_;
  }
  bool operator!=(const Size& other) const { return !(*this == other); }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace pp

#endif  // PPAPI_CPP_SIZE_H_
