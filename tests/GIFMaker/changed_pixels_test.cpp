/*
 * Checks FindBoundingBoxOfChangedPixels, which compares two GifBitmaps and gives the smallest
 * rectangle, right and bottom exclusive, holding every pixel whose colour bytes differ. The
 * parameterised suite flips single bits of a noisy 21 x 5 gradient at chosen pixels, at both 3 and
 * 4 bytes a pixel, and expects the same box whichever bitmap comes first; alpha-only changes must
 * not count. Further tests cover bitmaps of different sizes, an empty bitmap and rows read through
 * different strides.
 */
#include <gtest/gtest.h>

#include <vector>

#include "GifBitmap.h"
#include "gif_test_support.h"

namespace {

using GIFMaker::FindBoundingBoxOfChangedPixels;
using GIFMaker::GifBitmap;
using GIFMaker::Rect;
using GifTest::Picture;
using GifTest::Rgb;

// One edit to the second picture: alphaOnly flips the top bit of the alpha byte, otherwise the low
// bit of green is flipped.
struct Change {
  int x, y;
  bool alphaOnly;
};

struct BoxCase {
  const char* name;
  std::vector<Change> changes;
  Rect expected;
};

// Names the case in test listings.
void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.name; }

// 21 pixels wide: one run of sixteen compared at once, then a tail of five.
constexpr int kWidth = 21;
constexpr int kHeight = 5;

class ChangedPixelsBounds : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ChangedPixelsBounds, FindsTheSmallestRectangleOfColourChanges) {
  for (int bpp : {3, 4}) {
    Picture before = GifTest::Gradient(kWidth, kHeight, 3);
    if (bpp == 3) before = GifTest::WithoutAlpha(before);
    Picture after = before;
    for (const Change& c : GetParam().changes) {
      unsigned char* p = after.At(c.x, c.y);
      if (c.alphaOnly && bpp == 3) continue;  // no alpha byte
      if (c.alphaOnly) p[3] ^= 0x80;
      else p[1] ^= 0x01;
    }
    const GifBitmap a(before.Data(), kWidth, kHeight, before.Stride(), bpp);
    const GifBitmap b(after.Data(), kWidth, kHeight, after.Stride(), bpp);
    // Both argument orders must give the same box.
    for (const Rect& box :
         {FindBoundingBoxOfChangedPixels(a, b), FindBoundingBoxOfChangedPixels(b, a)}) {
      SCOPED_TRACE(bpp);
      EXPECT_EQ(box.left, GetParam().expected.left);
      EXPECT_EQ(box.top, GetParam().expected.top);
      EXPECT_EQ(box.right, GetParam().expected.right);
      EXPECT_EQ(box.bottom, GetParam().expected.bottom);
    }
  }
}

// With nothing changed the box sits at the far corner: left and right equal the width, top and
// bottom the height.
const Rect kNone{kWidth, kHeight, kWidth, kHeight};

// In crossedCorners each edge comes from a different pixel: left 3 and bottom 5 from (3, 4), top 0
// and right 13 from (12, 0).
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedPixelsBounds,
    ::testing::Values(BoxCase{"identical", {}, kNone},
                      BoxCase{"topLeftCorner", {{0, 0, false}}, Rect{0, 0, 1, 1}},
                      BoxCase{"bottomRightCorner", {{20, 4, false}}, Rect{20, 4, 21, 5}},
                      BoxCase{"onePixelInsideARun", {{5, 2, false}}, Rect{5, 2, 6, 3}},
                      BoxCase{"onePixelInTheTail", {{17, 1, false}}, Rect{17, 1, 18, 2}},
                      BoxCase{"twoPixels", {{2, 1, false}, {9, 3, false}}, Rect{2, 1, 10, 4}},
                      BoxCase{"crossedCorners", {{12, 0, false}, {3, 4, false}}, Rect{3, 0, 13, 5}},
                      BoxCase{"alphaOnly", {{4, 2, true}, {19, 0, true}}, kNone},
                      BoxCase{
                          "alphaAndColour", {{4, 2, true}, {19, 0, false}}, Rect{19, 0, 20, 1}}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

// Both pictures are all zero, yet the box spans 7 x 9, the wider and the taller of the two;
// against an empty bitmap it covers the whole 4 x 9 picture and is not empty.
TEST(ChangedPixelsBoundsSizes, DifferentSizesCoverTheLargerPicture) {
  Picture small(4, 9), large(7, 3);
  const GifBitmap a(small.Data(), 4, 9, small.Stride(), 4);
  const GifBitmap b(large.Data(), 7, 3, large.Stride(), 4);
  const GifBitmap empty;
  const Rect ab = FindBoundingBoxOfChangedPixels(a, b);
  EXPECT_EQ(ab.left, 0);
  EXPECT_EQ(ab.top, 0);
  EXPECT_EQ(ab.right, 7);
  EXPECT_EQ(ab.bottom, 9);
  const Rect first = FindBoundingBoxOfChangedPixels(a, empty);
  EXPECT_EQ(first.right, 4);
  EXPECT_EQ(first.bottom, 9);
  EXPECT_FALSE(first.IsEmpty());
}

TEST(ChangedPixelsBoundsSizes, EachBitmapIsReadThroughItsOwnStride) {
  // The same picture, once compact and once with 12 bytes of padding per row
  // that hold other values.
  Picture compact = GifTest::Gradient(10, 6, 9);
  std::vector<unsigned char> padded(6 * (40 + 12), 0xAB);
  for (int y = 0; y < 6; ++y) std::copy_n(compact.At(0, y), 40, &padded[y * 52]);
  const GifBitmap a(compact.Data(), 10, 6, 40, 4);
  const GifBitmap b(padded.data(), 10, 6, 52, 4);
  // An empty box here shows the 0xAB padding bytes take no part in the comparison.
  EXPECT_TRUE(FindBoundingBoxOfChangedPixels(a, b).IsEmpty());
  padded[3 * 52 + 4 * 7 + 2] ^= 1;  // red of (7, 3)
  // Offset 186 is row 3 at 52 bytes a row, plus 28 for pixel 7, plus byte 2 of BGRA, so only that
  // pixel is boxed.
  const Rect box = FindBoundingBoxOfChangedPixels(a, b);
  EXPECT_EQ(box.left, 7);
  EXPECT_EQ(box.top, 3);
  EXPECT_EQ(box.right, 8);
  EXPECT_EQ(box.bottom, 4);
}

}  // namespace
