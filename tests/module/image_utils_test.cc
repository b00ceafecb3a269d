/*
 * Exercises the image helpers used around video frames. It covers buffer sizes and plane offsets
 * for 4:2:0 YUV, the aspect-preserving fit of a source inside a destination with its chroma
 * offsets, and resizing and clearing YUV buffers. It also covers conversion to RGBA byte order and
 * banded bilinear scaling of 32-bit bitmaps. The fit is checked both against a table of exact
 * values and by a bounds sweep over many source sizes. The resize test puts a guard zone after an
 * exactly sized buffer to catch stray writes, and the banded scale is compared byte for byte with
 * one libyuv::ARGBScale call.
 */
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <libyuv/scale_argb.h>

#include "module/image_utils.h"

namespace {

using ImageUtils::AspectFit;
using ImageUtils::FitPreservingAspect;

TEST(ImageUtilsTest, AllocationSizesAndPlaneLayout) {
  // Chroma planes are half size, rounded up. 5x3 gives 15 luma bytes plus two 3x2 chroma planes of
  // 6 bytes, 27 in all; 4x4 gives 16 plus two 2x2 planes, 24.
  EXPECT_EQ(ImageUtils::GetYUVAllocationSize(5, 3), 27u);
  EXPECT_EQ(ImageUtils::GetYUVAllocationSize(4, 4), 24u);
  // Four bytes for each of 2.5e9 pixels is 1e10, past 32 bits, so the size must come back in a
  // 64-bit type. A negative side gives 0 rather than a wrapped size.
  EXPECT_EQ(ImageUtils::GetRGBAAllocationSize(50000, 50000), 10000000000ull);
  EXPECT_EQ(ImageUtils::GetRGBAAllocationSize(-5, 3), 0u);

  uint8_t buffer[16];
  // A 4x2 frame has 8 luma bytes and two 2x1 chroma planes. YV12 puts V right after luma and U
  // after that, while I420 and every other format tried, even non-YUV ones, put U first.
  ImageUtils::YUVPlanes yv12 =
      ImageUtils::GetYUVPlanes(buffer, pp::Size(4, 2), PP_VIDEOFRAME_FORMAT_YV12);
  EXPECT_EQ(yv12.v - buffer, 8);
  EXPECT_EQ(yv12.u - buffer, 10);
  for (PP_VideoFrame_Format format :
       {PP_VIDEOFRAME_FORMAT_I420, PP_VIDEOFRAME_FORMAT_BGRA, PP_VIDEOFRAME_FORMAT_UNKNOWN}) {
    ImageUtils::YUVPlanes planes = ImageUtils::GetYUVPlanes(buffer, pp::Size(4, 2), format);
    EXPECT_EQ(planes.u - buffer, 8);
    EXPECT_EQ(planes.v - buffer, 10);
  }
}

TEST(ImageUtilsTest, FitExamples) {
  // Each expected fit lists width, height, luma x and y, then chroma x and y. 1920x1080 into
  // 640x480 scales by a third to 640x360, centred 60 rows down, which is 30 chroma rows. 640x480
  // into 1280x720 becomes 960x720 with 160 columns on each side, 80 in chroma.
  const struct {
    pp::Size source, destination;
    AspectFit fit;
  } cases[] = {
      {pp::Size(1920, 1080), pp::Size(640, 480), {640, 360, 0, 60, 0, 30}},
      {pp::Size(640, 480), pp::Size(1280, 720), {960, 720, 160, 0, 80, 0}},
      {pp::Size(1280, 720), pp::Size(640, 360), {640, 360, 0, 0, 0, 0}},
      // The fitted height is 479 in an even 480: the literal chroma row
      // offset (1) would put 240 chroma rows past a 240-row plane.
      {pp::Size(1282, 960), pp::Size(640, 480), {640, 479, 0, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    // The trace names the source size so a failing row of the table can be told apart.
    SCOPED_TRACE(std::to_string(c.source.width()) + "x" + std::to_string(c.source.height()));
    const AspectFit fit = FitPreservingAspect(c.source, c.destination);
    EXPECT_EQ(fit.width, c.fit.width);
    EXPECT_EQ(fit.height, c.fit.height);
    EXPECT_EQ(fit.x, c.fit.x);
    EXPECT_EQ(fit.y, c.fit.y);
    EXPECT_EQ(fit.chroma_x, c.fit.chroma_x);
    EXPECT_EQ(fit.chroma_y, c.fit.chroma_y);
  }
}

// Requires the fitted picture to lie inside the luma plane and, with chroma sizes rounded up,
// inside each chroma plane too. The odd 641x479 destination has chroma planes of 321x240.
TEST(ImageUtilsTest, FittedPictureStaysInsideEveryPlane) {
  for (pp::Size destination : {pp::Size(640, 480), pp::Size(320, 240), pp::Size(641, 479)}) {
    const int cdw = (destination.width() + 1) / 2, cdh = (destination.height() + 1) / 2;
    for (int sw = 2; sw <= 1920; sw += 2) {
      // Heights step by 38, so each destination is tried with 29 heights for each of 960 even
      // widths.
      for (int sh = 2; sh <= 1080; sh += 38) {
        const AspectFit fit = FitPreservingAspect(pp::Size(sw, sh), destination);
        ASSERT_LE(fit.x + fit.width, destination.width()) << sw << "x" << sh;
        ASSERT_LE(fit.y + fit.height, destination.height()) << sw << "x" << sh;
        // The fitted chroma width is rounded up the same way as the plane, so an odd fitted width
        // needs a chroma offset that leaves room for its last half column.
        ASSERT_LE(fit.chroma_x + (fit.width + 1) / 2, cdw) << sw << "x" << sh;
        ASSERT_LE(fit.chroma_y + (fit.height + 1) / 2, cdh) << sw << "x" << sh;
      }
    }
  }
}

// A resize into an exactly sized buffer with a guard zone after it.
TEST(ImageUtilsTest, ResizeWritesNothingPastTheDestination) {
  // The cases include sources whose fitted height comes out odd, an empty source and an empty
  // destination. Each must leave the bytes after the destination untouched.
  const struct {
    pp::Size source, destination;
  } cases[] = {
      {pp::Size(294, 220), pp::Size(640, 480)},  {pp::Size(1282, 962), pp::Size(640, 480)},
      {pp::Size(1282, 960), pp::Size(640, 480)}, {pp::Size(0, 0), pp::Size(640, 480)},
      {pp::Size(64, 48), pp::Size(0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.source.width()) + "x" + std::to_string(c.source.height()));
    // The source gets a spare byte and is filled with 200, so its content is not zero.
    std::vector<uint8_t> source(
        ImageUtils::GetYUVAllocationSize(c.source.width(), c.source.height()) + 1, 200);
    const size_t size =
        ImageUtils::GetYUVAllocationSize(c.destination.width(), c.destination.height());
    // 4096 bytes of 0x55 follow the exact I420 size. Any of them changed after the clear and the
    // resize was written past the destination.
    std::vector<uint8_t> destination(size + 4096, 0x55);
    ImageUtils::YUVPlanes to =
        ImageUtils::GetYUVPlanes(destination.data(), c.destination, PP_VIDEOFRAME_FORMAT_I420);
    // Clearing first puts the clear under the same guard check as the resize.
    ImageUtils::ClearYUVBuffer(to, c.destination);
    ImageUtils::ResizePreserveAspect_YUV(
        ImageUtils::GetYUVPlanes(source.data(), c.source, PP_VIDEOFRAME_FORMAT_I420), c.source, to,
        c.destination);
    for (size_t i = size; i < destination.size(); ++i) ASSERT_EQ(destination[i], 0x55) << i;
  }
}

TEST(ImageUtilsTest, ClearMakesBlack) {
  std::vector<uint8_t> buffer(ImageUtils::GetYUVAllocationSize(5, 3), 1);
  ImageUtils::ClearYUVBuffer(
      ImageUtils::GetYUVPlanes(buffer.data(), pp::Size(5, 3), PP_VIDEOFRAME_FORMAT_I420),
      pp::Size(5, 3));
  // The 5x3 luma plane is the first 15 bytes and becomes 0. The two 3x2 chroma planes after it
  // become 0x80, the neutral chroma value.
  for (size_t i = 0; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], i < 15 ? 0 : 0x80) << i;
}

TEST(ImageUtilsTest, YUVToRGBAGivesRedGreenBlueAlphaBytes) {
  // Grey (Y 126, neutral chroma) in both layouts, then a strongly red pixel.
  std::vector<uint8_t> yuv(ImageUtils::GetYUVAllocationSize(2, 2));
  // The first four bytes are the 2x2 luma plane; bytes 4 and 5 are the single U and V samples in
  // I420 order.
  std::memset(yuv.data(), 126, 4);
  yuv[4] = 128;
  yuv[5] = 128;
  uint8_t rgba[16];
  ImageUtils::YUV420ToRGBA(yuv.data(), rgba, pp::Size(2, 2), PP_VIDEOFRAME_FORMAT_I420);
  // Output bytes run R, G, B, A per pixel, so a grey pixel has equal R and G and an alpha of 255.
  EXPECT_NEAR(rgba[0], 128, 3);
  EXPECT_EQ(rgba[0], rgba[1]);
  EXPECT_EQ(rgba[3], 255);
  yuv[4] = 90;   // U low
  yuv[5] = 240;  // V high: red
  ImageUtils::YUV420ToRGBA(yuv.data(), rgba, pp::Size(2, 2), PP_VIDEOFRAME_FORMAT_I420);
  EXPECT_GT(rgba[0], rgba[2]) << "R comes first";
  // Read as YV12, byte 4 is taken as V and byte 5 as U. The low value then lands in V, and the
  // pixel leans to blue instead of red.
  ImageUtils::YUV420ToRGBA(yuv.data(), rgba, pp::Size(2, 2), PP_VIDEOFRAME_FORMAT_YV12);
  EXPECT_LT(rgba[0], rgba[2]) << "YV12 reads the planes the other way round";
}

TEST(ImageUtilsTest, BGRAToRGBASwapsBlueAndRed) {
  // Two BGRA pixels. The converted copy must own its own pixels, with bytes 0 and 2 of each pixel
  // swapped and G and A kept.
  Bitmap32 source(pp::Size(2, 1));
  const uint8_t bytes[8] = {10, 20, 30, 40, 1, 2, 3, 4};
  std::memcpy(source.pixels(), bytes, 8);
  Bitmap32 converted = ImageUtils::BGRAToRGBA(source);
  ASSERT_TRUE(converted.owns_pixels());
  const uint8_t expected[8] = {30, 20, 10, 40, 3, 2, 1, 4};
  EXPECT_EQ(std::memcmp(converted.pixels(), expected, 8), 0);

  // A bitmap of zero width converts to one with no pixel buffer.
  Bitmap32 empty(pp::Size(0, 5));
  EXPECT_EQ(ImageUtils::BGRAToRGBA(empty).pixels(), nullptr);
}

TEST(ImageUtilsTest, BilinearResizeOfAUniformPictureStaysUniform) {
  Bitmap32 source(pp::Size(4, 4));
  std::memset(source.pixels(), 77, 64);
  Bitmap32 destination(pp::Size(7, 3));
  ImageUtils::BilinearResize(source, destination);
  // libyuv's filter may round a uniform value down by one.
  for (int i = 0; i < 7 * 3 * 4; ++i) ASSERT_NEAR(destination.pixels()[i], 77, 1) << i;
  Bitmap32 empty;
  ImageUtils::BilinearResize(empty, destination);  // nothing to do
}

TEST(ImageUtilsTest, BilinearResizeInBandsIsTheWholeScaleByteForByte) {
  // Large scales run in row bands on several threads; each must come out as
  // libyuv's scale of the whole picture at once. Odd sizes and upscales too.
  const struct {
    int source_width, source_height, width, height;
  } kCases[] = {{1920, 1080, 1280, 720},  {1920, 1080, 640, 360}, {640, 480, 1920, 1080},
                {1921, 1079, 1279, 721},  {100, 100, 4000, 300},  {16, 8, 16384, 40},
                {1920, 1080, 1920, 1000}, {300, 200, 1500, 1000}, {4, 4, 7, 3}};
  // A fixed seed gives the same random pixels on every run, so a mismatch reproduces.
  std::mt19937 random(5);
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.source_width) + "x" + std::to_string(c.source_height) + " -> " +
                 std::to_string(c.width) + "x" + std::to_string(c.height));
    Bitmap32 source(pp::Size(c.source_width, c.source_height));
    for (size_t i = 0; i < size_t{4} * c.source_width * c.source_height; ++i) {
      source.pixels()[i] = static_cast<uint8_t>(random());
    }
    Bitmap32 banded(pp::Size(c.width, c.height));
    ImageUtils::BilinearResize(source, banded);
    std::vector<uint8_t> whole(size_t{4} * c.width * c.height);
    // The reference scales the whole picture in one call with rows packed at 4 * width bytes. The
    // single memcmp relies on the banded bitmap's rows being packed the same way.
    libyuv::ARGBScale(source.pixels(), source.stride(), c.source_width, c.source_height,
                      whole.data(), 4 * c.width, c.width, c.height, libyuv::kFilterBilinear);
    ASSERT_EQ(std::memcmp(banded.pixels(), whole.data(), whole.size()), 0);
  }
}

TEST(ImageUtilsTest, BoundedMaxSize) {
  // The result is the largest size of the source's aspect that fits the bound. A zero or negative
  // side in either argument gives an empty size.
  EXPECT_EQ(ImageUtils::GetBoundedMaxSize(pp::Size(1920, 1080), pp::Size(640, 480)),
            pp::Size(640, 360));
  EXPECT_EQ(ImageUtils::GetBoundedMaxSize(pp::Size(0, 10), pp::Size(640, 480)), pp::Size());
  EXPECT_EQ(ImageUtils::GetBoundedMaxSize(pp::Size(10, 10), pp::Size(-1, 480)), pp::Size());
}

}  // namespace
