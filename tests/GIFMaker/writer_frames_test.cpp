/*
 * Writes frame lists through the GIF writer, decodes the result and checks what a reader sees. The
 * checks cover the header, looping and comments; disposal and transparency of every image;
 * per-frame delays that follow the frame rate without drift; the rectangle stored for a changed
 * frame; and whole opaque frames when delta frames are off. They also cover exact colours after
 * compositing, what dithering does to local averages, a fixed palette, and independence from pixel
 * layout and caller buffers. WriteAll runs one writer over a list with the given options and
 * requires success. The fixture's Write then decodes the file and requires one image per input
 * frame, so unchanged frames still appear as blank images.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "GIFMaker/Writer.h"
#include "gif_test_support.h"
#include "support/temp_dir.h"

namespace {

using GifTest::DecodedGif;
using GifTest::DecodedImage;
using GifTest::FlatScene;
using GifTest::Picture;
using GifTest::Rgb;

// Everything is on by default, so Write without options uses delta frames, dithering and a dynamic
// palette.
struct Options {
  bool delta = true;
  bool dither = true;
  bool dynamicPalette = true;
};

void WriteAll(const std::string& path, const std::vector<Picture>& frames, double fps,
              Options options = {}) {
  // The first frame sets the size and bytes per pixel; frames.at throws on an empty list.
  GIFMaker::Writer writer(path.c_str(), frames.at(0).width, frames.at(0).height, frames.at(0).bpp,
                          fps);
  writer.SetUseDeltaFrames(options.delta);
  writer.SetUseDithering(options.dither);
  writer.SetUseDynamicPalette(options.dynamicPalette);
  // A fatal assertion in a void helper returns only from WriteAll, so Write still goes on to
  // decode whatever file is there, with the failure recorded.
  for (const Picture& frame : frames) ASSERT_TRUE(writer.WriteFrame(frame.Data(), frame.Stride()));
  writer.Finalize();
  ASSERT_FALSE(writer.WasError());
}

class WriterFrames : public ::testing::Test {
 protected:
  DecodedGif Write(const std::vector<Picture>& frames, double fps = 10, Options options = {}) {
    WriteAll(path, frames, fps, options);
    DecodedGif gif = GifTest::DecodeGif(path);
    EXPECT_TRUE(gif.ok);
    // Every input frame, an unchanged one included, must give exactly one image.
    EXPECT_EQ(gif.images.size(), frames.size());
    return gif;
  }

  vantle_test::TempDir dir{"gifmaker-test"};
  std::string path = dir.File("out.gif");
};

TEST_F(WriterFrames, FileHeaderAndEveryImageFollowTheLoopingLayout) {
  const DecodedGif gif = Write({FlatScene(2), FlatScene(10), FlatScene(10)});
  EXPECT_EQ(gif.width, 40);
  EXPECT_EQ(gif.height, 24);
  EXPECT_EQ(gif.loopCount, 0);
  // The first comment is 29 spaces; the second is 21 bytes whose last byte is a zero, part of the
  // comment data.
  EXPECT_EQ(gif.comments, (std::vector<std::string>{std::string(29, ' '),
                                                    std::string("Created by Quorvanta\0", 21)}));
  for (const DecodedImage& image : gif.images) {
    // No image is disposed, so each draws over the last, and the transparent index is always the
    // last entry of the image's own colour table.
    EXPECT_EQ(image.disposal, DISPOSE_DO_NOT);
    EXPECT_EQ(image.transparentIndex, int(image.colors.size()) - 1);
  }
}

struct DelayCase {
  double fps;
  std::vector<int> delays;
};

// Names the case in test listings.
void PrintTo(const DelayCase& c, std::ostream* out) { *out << c.fps << " fps"; }

class WriterDelays : public WriterFrames, public ::testing::WithParamInterface<DelayCase> {};

// Every other frame repeats its predecessor: blank images count like others.
TEST_P(WriterDelays, FollowTheFrameRateWithoutDrift) {
  std::vector<Picture> frames;
  // i / 2 gives scenes 0, 0, 1, 1, 2 and so on, so each odd frame repeats the one before it.
  for (size_t i = 0; i < GetParam().delays.size(); ++i) frames.push_back(FlatScene(int(i / 2)));
  const DecodedGif gif = Write(frames, GetParam().fps);
  ASSERT_EQ(gif.images.size(), GetParam().delays.size());
  for (size_t i = 0; i < gif.images.size(); ++i)
    EXPECT_EQ(gif.images[i].delay, GetParam().delays[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Rates, WriterDelays,
    ::testing::Values(DelayCase{10, {10, 10, 10, 10, 10}}, DelayCase{15, {6, 7, 7, 6, 7, 7, 6}},
                      DelayCase{30, {3, 3, 4, 3, 3, 4}}, DelayCase{24, {4, 4, 4, 4, 4, 5, 4}},
                      DelayCase{60, {1, 2, 2, 1, 2, 2}}, DelayCase{0.25, {400, 400}},
                      // Beyond the 16-bit field the delay stays at its largest value.
                      DelayCase{0.001, {65535, 65535}}),
    [](const ::testing::TestParamInfo<DelayCase>& info) {
      // std::to_string prints six decimals, so 0.25 gives fps0_250000; the dot is replaced because
      // test names allow only letters, digits and underscores.
      std::string name = "fps" + std::to_string(info.param.fps);
      std::replace(name.begin(), name.end(), '.', '_');
      return name;
    });

struct ChangeCase {
  const char* name;
  std::vector<std::pair<int, int>> changed;  // pixels whose green changes
  // When set, the listed pixels change in byte 3 (alpha) instead of green.
  bool alphaOnly;
  int left, top, width, height;
};

// Names the case in test listings.
void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class WriterRectangles : public WriterFrames, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(WriterRectangles, StoreTheChangedRectangleWithUnchangedPixelsTransparent) {
  const Picture first = GifTest::Gradient(12, 10, 2);
  Picture second = first;
  // XOR with 0x40 always changes the byte, by 64 up or down.
  for (auto [x, y] : GetParam().changed) second.At(x, y)[GetParam().alphaOnly ? 3 : 1] ^= 0x40;
  const DecodedGif gif = Write({first, second});
  ASSERT_EQ(gif.images.size(), 2u);
  const DecodedImage& whole = gif.images[0];
  EXPECT_EQ(std::vector<int>({whole.left, whole.top, whole.width, whole.height}),
            std::vector<int>({0, 0, 12, 10}));
  const DecodedImage& image = gif.images[1];
  EXPECT_EQ(
      std::vector<int>({image.left, image.top, image.width, image.height}),
      std::vector<int>({GetParam().left, GetParam().top, GetParam().width, GetParam().height}));
  // An identical frame or an alpha-only change is stored as the 1 by 1 blank image: a two-entry
  // black table whose index 1 is transparent.
  if (GetParam().changed.empty() || GetParam().alphaOnly) {
    EXPECT_EQ(image.colors, std::vector<Rgb>(2, Rgb{0, 0, 0}));
    EXPECT_EQ(image.transparentIndex, 1);
    EXPECT_EQ(image.indices, std::vector<uint8_t>{1});
    return;
  }
  EXPECT_EQ(image.colors.size(), 256u);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::pair<int, int> at{image.left + x, image.top + y};
      const bool changed = std::count(GetParam().changed.begin(), GetParam().changed.end(), at) > 0;
      // Inside the stored rectangle, index 255 (transparent) must mark exactly the pixels that did
      // not change.
      EXPECT_EQ(image.indices[y * image.width + x] == 255, !changed)
          << at.first << "," << at.second;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterRectangles,
    ::testing::Values(ChangeCase{"identical", {}, false, 0, 0, 1, 1},
                      ChangeCase{"alphaOnly", {{3, 3}, {11, 9}}, true, 0, 0, 1, 1},
                      ChangeCase{"onePixel", {{7, 4}}, false, 7, 4, 1, 1},
                      ChangeCase{"twoPixels", {{2, 1}, {9, 8}}, false, 2, 1, 8, 8}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

TEST_F(WriterFrames, WithoutDeltaFramesChangedFramesAreWholeAndOpaque) {
  Options options;
  options.delta = false;
  const DecodedGif gif = Write({FlatScene(2), FlatScene(3), FlatScene(3)}, 10, options);
  ASSERT_EQ(gif.images.size(), 3u);
  for (int i : {0, 1}) {
    // Frames 0 and 1 differ from their predecessors, so each is the whole 40 by 24 picture and
    // uses no transparent index.
    EXPECT_EQ(gif.images[i].width * gif.images[i].height, 40 * 24);
    EXPECT_EQ(std::count(gif.images[i].indices.begin(), gif.images[i].indices.end(), 255), 0);
  }
  EXPECT_EQ(gif.images[2].width * gif.images[2].height, 1);  // still a blank image
}

// Flat colours alone in their histogram cells come back exactly as their
// cells' means, so the composite pictures can be checked without tolerance.
TEST_F(WriterFrames, DecodedPicturesMatchTheInput) {
  // Same scene as frame 3; only byte 3 of row 0 then changes, making frame 4 an alpha-only change.
  Picture alphaChanged = FlatScene(20, Rgb{0, 200, 0});
  for (int x = 0; x < 40; ++x) alphaChanged.At(x, 0)[3] = 7;
  const std::vector<Picture> frames = {FlatScene(2), FlatScene(20), FlatScene(20),
                                       FlatScene(20, Rgb{0, 200, 0}), alphaChanged};
  // Both modes must composite to the same pictures; with dithering off each flat colour maps
  // directly to its cell.
  for (bool delta : {true, false}) {
    Options options;
    options.delta = delta;
    options.dither = false;
    const std::vector<std::vector<Rgb>> pictures = GifTest::Composite(Write(frames, 10, options));
    ASSERT_EQ(pictures.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x)
          ASSERT_EQ(pictures[i][y * 40 + x], GifTest::CellColor(frames[i].ColorAt(x, y)))
              << "frame " << i << " at " << x << "," << y << " delta " << delta;
  }
}

// Averages the signed per-channel error over each full block by block tile, then squares it.
// Partial tiles at the right and bottom are skipped. With block 4, dither noise cancels inside a
// tile; with block 1, this is the plain per-pixel mean squared error.
double MeanSquaredError(const std::vector<Rgb>& decoded, const Picture& source, int block) {
  double sum = 0;
  int count = 0;
  for (int by = 0; by + block <= source.height; by += block)
    for (int bx = 0; bx + block <= source.width; bx += block) {
      for (int c = 0; c < 3; ++c) {
        double mean = 0;
        for (int y = by; y < by + block; ++y)
          for (int x = bx; x < bx + block; ++x) {
            const Rgb d = decoded[y * source.width + x], s = source.ColorAt(x, y);
            const int dv[3] = {d.r, d.g, d.b}, sv[3] = {s.r, s.g, s.b};
            mean += dv[c] - sv[c];
          }
        mean /= block * block;
        sum += mean * mean;
        ++count;
      }
    }
  return sum / count;
}

// Diffusion keeps the local average of a smooth picture closer to the
// source, at the price of pixels that differ from the direct mapping.
TEST_F(WriterFrames, DitheringKeepsLocalAveragesCloser) {
  Picture smooth(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      smooth.Set(x, y, Rgb{uint8_t(x * 4), uint8_t(y * 2 + x), uint8_t(255 - y * 3)});
  Options direct;
  direct.dither = false;
  const std::vector<Rgb> plain = GifTest::Composite(Write({smooth}, 10, direct))[0];
  const std::vector<Rgb> dithered = GifTest::Composite(Write({smooth}, 10))[0];
  EXPECT_NE(plain, dithered);
  // Tile averages under dithering must be more than three times closer than the direct mapping.
  EXPECT_LT(MeanSquaredError(dithered, smooth, 4), MeanSquaredError(plain, smooth, 4) / 3);
  // Pixel by pixel both stay near the source (above 28 dB).
  EXPECT_LT(MeanSquaredError(plain, smooth, 1), 100);
  EXPECT_LT(MeanSquaredError(dithered, smooth, 1), 100);
}

TEST_F(WriterFrames, AFixedPaletteKeepsTheFirstFramesTable) {
  const std::vector<Picture> frames = {GifTest::Gradient(16, 16, 1), GifTest::Gradient(16, 16, 2),
                                       GifTest::Gradient(16, 16, 3)};
  Options options;
  options.dynamicPalette = false;
  const DecodedGif fixed = Write(frames, 10, options);
  ASSERT_EQ(fixed.images.size(), 3u);
  // With a fixed palette, every later frame repeats frame 0's colour table.
  EXPECT_EQ(fixed.images[1].colors, fixed.images[0].colors);
  EXPECT_EQ(fixed.images[2].colors, fixed.images[0].colors);
  const DecodedGif dynamic = Write(frames, 10);
  ASSERT_EQ(dynamic.images.size(), 3u);
  // Checks that the dynamic palette does differ for these frames, so the fixed-palette check above
  // tests something.
  EXPECT_NE(dynamic.images[1].colors, dynamic.images[0].colors);
}

// Only blue, green and red are read, each pixel through the caller's stride,
// and the writer keeps its own copy of the previous frame.
TEST_F(WriterFrames, PixelLayoutAndCallerBuffersDoNotChangeTheFile) {
  const std::vector<Picture> frames = {GifTest::Gradient(13, 7, 1), GifTest::Gradient(13, 7, 1),
                                       GifTest::Gradient(13, 7, 2)};
  // The 4-byte frames written with default options are the reference file.
  WriteAll(path, frames, 15);
  const std::vector<uint8_t> expected = GifTest::ReadBytes(path);

  {
    GIFMaker::Writer writer(path.c_str(), 13, 7, 3, 15);
    for (const Picture& frame : frames) {
      // Stride 44 leaves 5 bytes of 0x5A padding per row, which must not reach the file.
      const int stride = 13 * 3 + 5;
      std::vector<unsigned char> padded(size_t(stride) * 7, 0x5A);
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) std::copy_n(frame.At(x, y), 3, &padded[y * stride + x * 3]);
      ASSERT_TRUE(writer.WriteFrame(padded.data(), stride));
    }
  }
  EXPECT_EQ(GifTest::ReadBytes(path), expected);

  {
    GIFMaker::Writer writer(path.c_str(), 13, 7, 4, 15);
    std::vector<Picture> buffers = frames;
    for (Picture& buffer : buffers) {
      ASSERT_TRUE(writer.WriteFrame(buffer.Data(), buffer.Stride()));
      // Overwriting each buffer after writing it means frame 1 would look changed if the writer
      // compared against caller memory rather than its own copy.
      buffer.Fill(Rgb{1, 2, 3});
    }
  }
  EXPECT_EQ(GifTest::ReadBytes(path), expected);
}

}  // namespace
