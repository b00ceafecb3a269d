/*
 * Checks that the writer stops for good on failure: bad geometry or frame rate, an uncreatable
 * path, a refused frame and a full device all leave WasError set and make later WriteFrame calls
 * return false. It also checks that Finalize closes the file for good, so later calls leave its
 * bytes unchanged, and that a stopped writer still leaves a decodable file holding the frames
 * written before the failure. Each test gets a fresh temp dir and output path from the fixture.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "GIFMaker/Writer.h"
#include "gif_test_support.h"
#include "support/temp_dir.h"

namespace {

using GifTest::Picture;

class WriterErrors : public ::testing::Test {
 protected:
  vantle_test::TempDir dir{"gifmaker-test"};
  // Members are initialised in declaration order, so dir exists before path is built from it.
  std::string path = dir.File("out.gif");
};

struct Geometry {
  const char* name;
  int width, height, bytesPerPixel;
  double fps;
};

// Names the case in test listings.
void PrintTo(const Geometry& c, std::ostream* out) { *out << c.name; }

class WriterErrorsGeometry : public WriterErrors, public ::testing::WithParamInterface<Geometry> {};

// Unusable sizes and rates are refused before anything is created, and the
// writer stays in error.
TEST_P(WriterErrorsGeometry, IsRefusedWithoutTouchingTheFile) {
  const Geometry& g = GetParam();
  // 64 bytes at stride 16 cover only a 4 by 4 frame of 4-byte pixels; the other cases depend on
  // WriteFrame returning false without reading the buffer.
  std::vector<unsigned char> pixels(64, 0);
  {
    GIFMaker::Writer writer(path.c_str(), g.width, g.height, g.bytesPerPixel, g.fps);
    EXPECT_TRUE(writer.WasError());
    EXPECT_FALSE(writer.WriteFrame(pixels.data(), 16));
    writer.Finalize();
    EXPECT_TRUE(writer.WasError());
  }
  // access returns nonzero for a missing path, so the constructor refused before creating the
  // file.
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterErrorsGeometry,
    ::testing::Values(
        Geometry{"zeroWidth", 0, 4, 4, 10}, Geometry{"zeroHeight", 4, 0, 4, 10},
        Geometry{"negativeWidth", -3, 4, 4, 10}, Geometry{"wideBeyond16Bits", 65536, 4, 4, 10},
        Geometry{"tallBeyond16Bits", 4, 65536, 4, 10}, Geometry{"twoBytesPerPixel", 4, 4, 2, 10},
        Geometry{"zeroBytesPerPixel", 4, 4, 0, 10},
        Geometry{"overflowingSize", 65535, 65535, std::numeric_limits<int>::max(), 10},
        Geometry{"zeroFps", 4, 4, 4, 0}, Geometry{"negativeFps", 4, 4, 4, -10},
        Geometry{"nanFps", 4, 4, 4, kNaN}, Geometry{"infiniteFps", 4, 4, 4, kInfinity}),
    [](const ::testing::TestParamInfo<Geometry>& info) { return info.param.name; });

TEST_F(WriterErrors, AFileThatCannotBeCreatedLeavesTheWriterInError) {
  const Picture picture(4, 4);
  // Appending to dir.File("missing") gives a path whose parent directories do not exist; nullptr
  // covers a missing name.
  for (const char* bad : {"/nonexistent-dir/x.gif", static_cast<const char*>(nullptr)}) {
    // The temporary string is destroyed at the end of this statement, so its pointer is valid only
    // during construction.
    GIFMaker::Writer writer(bad ? (dir.File("missing") + bad).c_str() : nullptr, 4, 4, 4, 10);
    EXPECT_TRUE(writer.WasError());
    EXPECT_FALSE(writer.WriteFrame(picture.Data(), picture.Stride()));
    writer.Finalize();
  }
}

TEST_F(WriterErrors, NothingIsWrittenAfterFinalize) {
  const Picture picture = GifTest::Gradient(8, 8, 1);
  GIFMaker::Writer writer(path.c_str(), 8, 8, 4, 10);
  ASSERT_TRUE(writer.WriteFrame(picture.Data(), picture.Stride()));
  writer.Finalize();
  // Snapshot taken after Finalize; the second WriteFrame and Finalize must leave these bytes and
  // the error flag as they are.
  const std::vector<uint8_t> closed = GifTest::ReadBytes(path);
  EXPECT_FALSE(writer.WriteFrame(picture.Data(), picture.Stride()));
  writer.Finalize();
  EXPECT_EQ(GifTest::ReadBytes(path), closed);
  EXPECT_FALSE(writer.WasError());
}

TEST_F(WriterErrors, ARefusedFrameStopsTheWriterAndKeepsTheFileReadable) {
  const Picture picture = GifTest::Gradient(8, 8, 1);
  {
    GIFMaker::Writer writer(path.c_str(), 8, 8, 4, 10);
    ASSERT_TRUE(writer.WriteFrame(picture.Data(), picture.Stride()));
    // A null pixel pointer is the refused frame; after it, even the good frame below must be
    // refused.
    EXPECT_FALSE(writer.WriteFrame(nullptr, picture.Stride()));
    EXPECT_TRUE(writer.WasError());
    EXPECT_FALSE(writer.WriteFrame(picture.Data(), picture.Stride()));
  }
  // The writer has been destroyed, and the file must still decode with only the first frame.
  const GifTest::DecodedGif gif = GifTest::DecodeGif(path);
  EXPECT_TRUE(gif.ok);
  EXPECT_EQ(gif.images.size(), 1u);
}

// Output is buffered and giflib ignores write errors in its extension calls,
// so a full disk may only show when the file is closed.
TEST_F(WriterErrors, AFullDiskIsReportedNotHidden) {
  // /dev/full opens normally but fails every write for lack of space, on systems that have it.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  {
    // With no frames, the only output is the fixed opening and closing, which may stay buffered
    // until Finalize flushes it.
    GIFMaker::Writer empty("/dev/full", 4, 4, 4, 10);
    empty.Finalize();
    EXPECT_TRUE(empty.WasError());
  }
  const Picture noise = GifTest::Gradient(200, 120, 5);  // far more than one stdio buffer
  GIFMaker::Writer writer("/dev/full", 200, 120, 4, 10);
  bool failed = false;
  // Stride 800 is 200 pixels of 4 bytes; the loop stops at the first refusal, which comes once a
  // buffer flush hits the full device.
  for (int i = 0; i < 4 && !failed; ++i)
    failed = !writer.WriteFrame(GifTest::Gradient(200, 120, i).Data(), 800);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(writer.WasError());
  // Once in error, the writer refuses even a valid frame.
  EXPECT_FALSE(writer.WriteFrame(noise.Data(), 800));
  writer.Finalize();
  EXPECT_TRUE(writer.WasError());
}

}  // namespace
