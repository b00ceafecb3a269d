// A rectangle of 4-byte pixels that either owns its memory (rows of exactly
// 4 * width bytes) or wraps a platform image's memory (the image's stride).
// Sides are never negative, and owned bitmaps stay within kMaxSide on each
// side: a larger request leaves the bitmap empty.
#ifndef MODULE_BITMAP_32_H_
#define MODULE_BITMAP_32_H_

#include <stdint.h>

#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/point.h"
#include "ppapi/cpp/rect.h"
#include "ppapi/cpp/size.h"

class Bitmap32 {
 public:
  static constexpr int32_t kMaxSide = 16384;

  // Empty for 0 x 0; otherwise as set_dimensions.
  explicit Bitmap32(const pp::Size& size = pp::Size());
  // Wraps the image's pixels (a negative side counts as 0); the image must
  // outlive the wrapper.
  explicit Bitmap32(const pp::ImageData& image);
  Bitmap32(const Bitmap32&) = delete;   // would share owned memory
  Bitmap32(Bitmap32&& other) noexcept;  // takes the other's memory
  virtual ~Bitmap32();

  // Whether an owned bitmap of this size may be made.
  static bool IsAllowedSize(int32_t width, int32_t height);

  // Frees owned memory; width and height become 0, stride and ownership stay.
  void Clear();
  // Reallocates (not cleared) when the size differs. Negative sides count as
  // 0; a size beyond kMaxSide leaves the bitmap empty.
  void set_dimensions(const pp::Size& size);
  // Copies the source with its top-left corner at `at`, clipped.
  void Draw(const Bitmap32& source, const pp::Point& at);
  // Copies the rows of `source_rect` of the source to `at`, without clipping:
  // the caller guarantees that both rectangles lie inside their bitmaps.
  void DrawUnchecked(const Bitmap32& source, const pp::Rect& source_rect, const pp::Point& at);
  // Takes the other's size (owning memory) when it differs, then copies its
  // pixels, 4 * width bytes per row.
  Bitmap32& operator=(const Bitmap32& other);
  void Copy(const Bitmap32& other);

  pp::Rect rect() const { return pp::Rect(0, 0, width_, height_); }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t stride() const { return stride_; }
  uint8_t* pixels() const { return pixels_; }
  bool owns_pixels() const { return owns_pixels_; }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t stride_ = 0;
  uint8_t* pixels_ = nullptr;
  bool owns_pixels_ = false;
};

#endif  // MODULE_BITMAP_32_H_
