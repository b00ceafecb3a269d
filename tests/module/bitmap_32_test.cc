/*
 * Tests for Bitmap32, a four-bytes-per-pixel bitmap with width, height, stride and a pixel pointer
 * that either owns its memory or wraps a pp::ImageData. They check how requested sizes are
 * clamped, when memory is allocated, how Draw clips a source placed at any offset, and how copy
 * and move assignment treat owned and wrapped memory. Fill writes a pattern that encodes each
 * pixel's coordinates, so a copied pixel can be traced back to its source position.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "module/bitmap_32.h"
#include "pp_stub/browser.h"

namespace {

// Pixel (x, y) holds the bytes (x, y, tag, 255).
void Fill(Bitmap32& bitmap, uint8_t tag) {
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      // Rows are stride bytes apart, which for wrapped images may exceed width*4, so addressing
      // uses stride rather than width.
      uint8_t* p = bitmap.pixels() + y * bitmap.stride() + x * 4;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = tag;
      p[3] = 255;
    }
  }
}

const uint8_t* At(const Bitmap32& bitmap, int x, int y) {
  return bitmap.pixels() + y * bitmap.stride() + x * 4;
}

// A 0x0 bitmap neither allocates nor owns. A 5x0 one keeps width 5 and stride 5*4=20 and owns, but
// has no pixels. A 3x2 one has stride 12. Clear drops both the size and the memory.
TEST(Bitmap32Test, SizesOwnershipAndClear) {
  Bitmap32 empty(pp::Size(0, 0));
  EXPECT_EQ(empty.pixels(), nullptr);
  EXPECT_FALSE(empty.owns_pixels());

  Bitmap32 flat(pp::Size(5, 0));
  EXPECT_EQ(flat.width(), 5);
  EXPECT_EQ(flat.stride(), 20);
  EXPECT_EQ(flat.pixels(), nullptr);
  EXPECT_TRUE(flat.owns_pixels());

  Bitmap32 bitmap(pp::Size(3, 2));
  EXPECT_EQ(bitmap.stride(), 12);
  EXPECT_NE(bitmap.pixels(), nullptr);
  bitmap.Clear();
  EXPECT_EQ(bitmap.width(), 0);
  EXPECT_EQ(bitmap.height(), 0);
  EXPECT_EQ(bitmap.pixels(), nullptr);
}

// A negative side becomes 0 and the other side is kept, so -4x3 becomes 0x3. 50000x50000, or any
// side above kMaxSide, collapses to 0x0, while exactly kMaxSide is accepted. set_dimensions on an
// existing bitmap follows the same rules.
TEST(Bitmap32Test, NegativeAndOversizedSidesLeaveNoOverflow) {
  const struct {
    pp::Size size;
    int width, height;
    bool has_pixels;
  } cases[] = {
      {pp::Size(-4, 3), 0, 3, false},
      {pp::Size(4, -3), 4, 0, false},
      {pp::Size(50000, 50000), 0, 0, false},
      {pp::Size(Bitmap32::kMaxSide + 1, 1), 0, 0, false},
      {pp::Size(Bitmap32::kMaxSide, 1), Bitmap32::kMaxSide, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
    Bitmap32 made(c.size);
    EXPECT_EQ(made.width(), c.width);
    EXPECT_EQ(made.height(), c.height);
    EXPECT_EQ(made.pixels() != nullptr, c.has_pixels);
    Bitmap32 resized(pp::Size(2, 2));
    resized.set_dimensions(c.size);
    EXPECT_EQ(resized.width(), c.width);
    EXPECT_EQ(resized.height(), c.height);
  }
  EXPECT_FALSE(Bitmap32::IsAllowedSize(50000, 10));
  EXPECT_TRUE(Bitmap32::IsAllowedSize(640, 480));
}

// A wrapper borrows the image's data pointer and its stride, which may include row padding. A
// negative-size image wraps to width 0.
TEST(Bitmap32Test, WrapsImageMemoryWithItsStride) {
  pp_stub::MainThreadScope main_thread;
  pp::ImageData image(1, PP_IMAGEDATAFORMAT_BGRA_PREMUL, pp::Size(3, 2), false);
  Bitmap32 wrapper(image);
  EXPECT_EQ(wrapper.width(), 3);
  EXPECT_EQ(wrapper.stride(), image.stride());
  EXPECT_EQ(wrapper.pixels(), image.data());
  EXPECT_FALSE(wrapper.owns_pixels());

  pp::ImageData null_image(1, PP_IMAGEDATAFORMAT_BGRA_PREMUL, pp::Size(-3, 4), false);
  Bitmap32 negative(null_image);
  EXPECT_EQ(negative.width(), 0);
}

// Only target pixels carrying tag 7 count as copied, and each one's first two bytes must equal its
// source coordinates, x - at.x and y - at.y. At (-5,-5), only the source's lower-right 5x5 block
// lands, giving 25 pixels. Offsets of 10 or more in any direction, including near the int limits,
// copy nothing.
TEST(Bitmap32Test, DrawClipsOnEverySide) {
  Bitmap32 source(pp::Size(10, 10));
  Fill(source, 7);
  const struct {
    pp::Point at;
    int copied;  // pixels changed in the 10 x 10 target
  } cases[] = {
      {pp::Point(-5, -5), 25},
      {pp::Point(5, 5), 25},
      {pp::Point(0, 0), 100},
      {pp::Point(10, 0), 0},
      {pp::Point(-10, 0), 0},
      {pp::Point(0, 10), 0},
      {pp::Point(-2000000000, -2000000000), 0},
      {pp::Point(2000000000, 3), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.at.x()) + "," + std::to_string(c.at.y()));
    Bitmap32 target(pp::Size(10, 10));
    // 400 bytes is 10*10*4; an owned 10-wide bitmap has stride 40, so it has no padding.
    std::memset(target.pixels(), 0, 400);
    target.Draw(source, c.at);
    int copied = 0;
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 10; ++x) {
        const uint8_t* p = At(target, x, y);
        if (p[2] != 7) continue;
        ++copied;
        EXPECT_EQ(p[0], x - c.at.x());
        EXPECT_EQ(p[1], y - c.at.y());
      }
    }
    EXPECT_EQ(copied, c.copied);
  }
}

// The 20x20 source drawn at (-2,-1) puts source pixel (9,4) at target (7,3). Byte 8*4 lies just
// past the first row's eight pixels, so it keeps kUnclearedByte only if Draw steps rows by the
// image's stride.
TEST(Bitmap32Test, DrawIntoAWrappedImageUsesBothStrides) {
  pp_stub::MainThreadScope main_thread;
  Bitmap32 source(pp::Size(20, 20));
  Fill(source, 3);
  pp::ImageData image(1, PP_IMAGEDATAFORMAT_BGRA_PREMUL, pp::Size(8, 4), false);
  Bitmap32 target(image);
  target.Draw(source, pp::Point(-2, -1));
  EXPECT_EQ(At(target, 7, 3)[0], 9);
  EXPECT_EQ(At(target, 7, 3)[1], 4);
  // The row padding stays untouched.
  EXPECT_EQ(static_cast<uint8_t*>(image.data())[8 * 4], pp::ImageData::kUnclearedByte);
}

// Assigning into an empty bitmap allocates, and the copied 4*2*4=32 bytes match. A second
// assignment of the same size reuses the same memory, and self-assignment leaves the contents
// intact.
TEST(Bitmap32Test, AssignmentReallocatesOnlyWhenTheSizeDiffers) {
  Bitmap32 small(pp::Size(4, 2));
  Fill(small, 1);
  Bitmap32 copy;
  copy = small;
  ASSERT_EQ(copy.width(), 4);
  EXPECT_TRUE(copy.owns_pixels());
  uint8_t* memory = copy.pixels();
  EXPECT_EQ(std::memcmp(copy.pixels(), small.pixels(), 32), 0);
  Fill(small, 2);
  copy = small;
  EXPECT_EQ(copy.pixels(), memory) << "same size: memory reused";
  EXPECT_EQ(At(copy, 3, 1)[2], 2);
  copy = copy;
  EXPECT_EQ(At(copy, 3, 1)[2], 2);
}

// A same-size assignment writes into the image row by row at the image's stride, leaving the bytes
// after row 3's 32 pixel bytes uncleared. A different size makes the wrapper allocate its own
// memory with stride 9*4=36.
TEST(Bitmap32Test, AssignmentIntoAPaddedWrapperCopiesRowsOfPixelsOnly) {
  pp_stub::MainThreadScope main_thread;
  Bitmap32 source(pp::Size(8, 4));
  Fill(source, 5);
  pp::ImageData image(1, PP_IMAGEDATAFORMAT_BGRA_PREMUL, pp::Size(8, 4), false);
  Bitmap32 wrapper(image);
  wrapper = source;  // same size: copies into the image
  EXPECT_EQ(wrapper.pixels(), image.data());
  EXPECT_EQ(At(wrapper, 7, 3)[2], 5);
  EXPECT_EQ(static_cast<uint8_t*>(image.data())[3 * image.stride() + 8 * 4],
            pp::ImageData::kUnclearedByte);

  Bitmap32 bigger(pp::Size(9, 4));
  Fill(bigger, 6);
  wrapper = bigger;  // another size: the wrapper becomes an owning bitmap
  EXPECT_TRUE(wrapper.owns_pixels());
  EXPECT_NE(wrapper.pixels(), image.data());
  EXPECT_EQ(wrapper.stride(), 36);
}

// The moved-from bitmap is left with no pixels and no ownership, so the memory has a single owner.
TEST(Bitmap32Test, MoveTransfersOwnership) {
  Bitmap32 original(pp::Size(2, 2));
  uint8_t* memory = original.pixels();
  Bitmap32 moved(std::move(original));
  EXPECT_EQ(moved.pixels(), memory);
  EXPECT_EQ(original.pixels(), nullptr);
  EXPECT_FALSE(original.owns_pixels());
}

}  // namespace
