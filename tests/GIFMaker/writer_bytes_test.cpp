/*
 * Pins the exact bytes the GIF writer produces for one fixed six-frame sequence, under several
 * combinations of delta frames, dithering, dynamic palette and 3- or 4-byte pixels. Each case
 * writes the sequence into its own temp dir, closes the writer by leaving scope, and compares an
 * FNV-1a digest of the file with a stored value. The directBgr case expects the same digest as
 * direct, so 3-byte pixels must give the same file as 4-byte ones.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "GIFMaker/Writer.h"
#include "gif_test_support.h"
#include "support/temp_dir.h"

namespace {

using GifTest::Picture;
using GifTest::Rgb;

// Full-colour pictures, moved flat blocks, a repeated frame, a patch of new
// colours, a change of alpha alone and a whole new picture.
std::vector<Picture> Sequence(int bpp) {
  std::vector<Picture> frames;
  // Frame 0 is a gradient with a red block; frame 1 moves that block right and covers its old
  // place with a dark flat colour.
  Picture picture = GifTest::Gradient(96, 64, 1);
  picture.FillRect(10, 10, 40, 30, Rgb{200, 30, 30});
  frames.push_back(picture);
  picture.FillRect(10, 10, 40, 30, Rgb{20, 30, 60});
  picture.FillRect(50, 12, 80, 32, Rgb{200, 30, 30});
  frames.push_back(picture);
  // Pushed a second time, so frame 2 repeats frame 1 exactly.
  frames.push_back(picture);
  const Picture patch = GifTest::Gradient(96, 64, 7);
  // Copies rows 35 to 59, columns 5 to 69, from a differently seeded gradient, bringing in colours
  // the earlier frames lack.
  for (int y = 35; y < 60; ++y)
    for (int x = 5; x < 70; ++x) picture.Set(x, y, patch.ColorAt(x, y));
  frames.push_back(picture);
  // Frame 4 differs from frame 3 only in byte 3 of each pixel in row 3.
  for (int x = 0; x < 96; ++x) picture.At(x, 3)[3] = 9;
  frames.push_back(picture);
  frames.push_back(GifTest::Gradient(96, 64, 2));
  if (bpp == 3)
    for (Picture& frame : frames) frame = GifTest::WithoutAlpha(frame);
  return frames;
}

struct BytesCase {
  const char* name;
  bool delta, dither, dynamicPalette;
  int bpp;
  uint64_t digest;
};

void PrintTo(const BytesCase& c, std::ostream* out) { *out << c.name; }

// Sixteen zero-padded hex digits make a failing comparison print both digests readably.
std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

class WriterBytes : public ::testing::TestWithParam<BytesCase> {};

// The bytes of a file follow from the frames alone; these digests keep them
// fixed while the code that produces them changes.
TEST_P(WriterBytes, StayTheSame) {
  vantle_test::TempDir dir{"gifmaker-test"};
  const std::string path = dir.File("out.gif");
  const BytesCase& c = GetParam();
  {
    // The enclosing scope destroys the writer before the file is read, and that is what closes it
    // here.
    GIFMaker::Writer writer(path.c_str(), 96, 64, c.bpp, 15);
    writer.SetUseDeltaFrames(c.delta);
    writer.SetUseDithering(c.dither);
    writer.SetUseDynamicPalette(c.dynamicPalette);
    for (const Picture& frame : Sequence(c.bpp))
      ASSERT_TRUE(writer.WriteFrame(frame.Data(), frame.Stride()));
  }
  EXPECT_EQ(Hex(GifTest::Fnv1a(GifTest::ReadBytes(path))), Hex(c.digest));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, WriterBytes,
    ::testing::Values(BytesCase{"defaults", true, true, true, 4, 0x820dabe1bf566710ull},
                      BytesCase{"direct", true, false, true, 4, 0x2811b8dde44d82a2ull},
                      BytesCase{"directBgr", true, false, true, 3, 0x2811b8dde44d82a2ull},
                      BytesCase{"wholeFrames", false, true, true, 4, 0xea2c58af9ed89613ull},
                      BytesCase{"wholeFramesDirect", false, false, true, 4, 0x31c4a30a8624b5abull},
                      BytesCase{"fixedPalette", true, true, false, 4, 0xa1b3517ea806ee56ull},
                      BytesCase{"fixedPaletteDirect", true, false, false, 4,
                                0xd797555e5008df48ull}),
    [](const ::testing::TestParamInfo<BytesCase>& info) { return info.param.name; });

}  // namespace
