/*
 * Tests FloydSteinbergDithering::Convert against a grey palette that records every call. Map runs
 * Convert on a 4-byte picture into an index buffer with one padding byte per row and checks that
 * byte survives. The tests cover direct lookup, pixels equal to the previous frame becoming index
 * 255 while still passing on error, the spread of error right and below with its rounding and
 * limits, one-pixel-wide and wide frames, a sample count beyond int, and which pixels feed a new
 * palette.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "FloydSteinberg.h"
#include "gif_test_support.h"

namespace {

using GIFMaker::BGRA;
using GIFMaker::FloydSteinbergDithering;
using GifTest::Picture;
using GifTest::Rgb;

// A fixed table of greys that records how it is used. A colour maps to the
// nearest grey by its green level.
class GreyPalette final : public GIFMaker::IPalette {
 public:
  // wantsSamples is what WantsSampleEntries reports, so a test can turn sampling off.
  explicit GreyPalette(std::vector<int> levels, bool wantsSamples = true)
      : _Levels(std::move(levels)), _WantsSamples(wantsSamples) {}

  void Clear() override { ++clears; }
  bool WantsSampleEntries() const override { return _WantsSamples; }
  void AddEntry(BGRA const& color) override { samples.push_back(color); }
  void CreatePalette(int maxColors) override { created.push_back(maxColors); }
  std::vector<BGRA> Palette() const override {
    std::vector<BGRA> table;
    for (size_t i = 0; i < _Levels.size(); ++i) table.push_back(PaletteColorAtIndex(int(i)));
    return table;
  }
  BGRA PaletteColorAtIndex(int index) const override {
    const uint8_t v = uint8_t(_Levels.at(index));
    return BGRA{v, v, v, 255};
  }
  // Ties keep the lower index, since only a strictly nearer level replaces best; every query is
  // recorded, which is why queries is mutable in this const method.
  int PaletteValFor(BGRA const& color) const override {
    queries.push_back(color);
    int best = 0;
    for (size_t i = 1; i < _Levels.size(); ++i)
      if (std::abs(_Levels[i] - color.g) < std::abs(_Levels[best] - color.g)) best = int(i);
    return best;
  }
  BGRA ConvertColor(BGRA const& color) const override {
    return PaletteColorAtIndex(PaletteValFor(color));
  }

  std::vector<int> QueriedGreens() const {
    std::vector<int> greens;
    for (const BGRA& q : queries) greens.push_back(q.g);
    return greens;
  }

  int clears = 0;
  std::vector<BGRA> samples;
  std::vector<int> created;
  mutable std::vector<BGRA> queries;

 private:
  std::vector<int> _Levels;
  bool _WantsSamples;
};

// Height is values.size() / width, and each grey is written with alpha 0; the tests below still
// expect lookups and samples to carry alpha 255.
Picture Greys(int width, const std::vector<int>& values) {
  Picture picture(width, int(values.size()) / width);
  for (size_t i = 0; i < values.size(); ++i) {
    const uint8_t v = uint8_t(values[i]);
    picture.Set(int(i) % width, int(i) / width, Rgb{v, v, v}, 0);
  }
  return picture;
}

// Maps a picture into indices with one byte of padding per row, which must
// stay untouched.
std::vector<uint8_t> Map(GreyPalette& palette, bool dither, const Picture& source,
                         const Picture* previous, bool newPalette = false) {
  const int stride = source.width + 1;
  std::vector<uint8_t> indices(size_t(stride) * source.height, 0xEE);
  FloydSteinbergDithering(&palette, dither)
      .Convert(source.width, source.height, source.Data(), source.Stride(), 4,
               previous ? previous->Data() : nullptr, previous ? previous->Stride() : 0,
               indices.data(), stride, newPalette);
  std::vector<uint8_t> packed;
  for (int y = 0; y < source.height; ++y) {
    EXPECT_EQ(indices[size_t(y) * stride + source.width], 0xEE) << "padding of row " << y;
    packed.insert(packed.end(), &indices[size_t(y) * stride],
                  &indices[size_t(y) * stride + source.width]);
  }
  return packed;
}

TEST(FloydSteinberg, DirectMappingLooksUpEachPixelsOwnColour) {
  GreyPalette palette({0, 100, 200, 255});
  const Picture source = Greys(3, {0, 40, 60, 140, 160, 250});
  // 40 is 40 from level 0 and 60 from 100, so gives 0, while 60 is nearer 100 and gives 1.
  EXPECT_EQ(Map(palette, false, source, nullptr), (std::vector<uint8_t>{0, 0, 1, 1, 2, 3}));
  EXPECT_EQ(palette.QueriedGreens(), (std::vector<int>{0, 40, 60, 140, 160, 250}));
  for (const BGRA& q : palette.queries) EXPECT_EQ(q.a, 255);
}

TEST(FloydSteinberg, UnchangedPixelsAreTransparentAndStillPassTheirErrorOn) {
  const Picture source = Greys(2, {125, 125});
  const Picture previous = Greys(2, {125, 7});
  GreyPalette direct({0, 255});
  // The changed pixel, 125, is 125 from 0 and 130 from 255, so gets 0; the one equal to the
  // previous frame gets 255.
  EXPECT_EQ(Map(direct, false, source, &previous), (std::vector<uint8_t>{255, 0}));
  // The first pixel keeps index 255, but 7/16 of its error (limited to 200
  // sixteenths) lifts its neighbour over the middle.
  GreyPalette dithered({0, 255});
  // In sixteenths: 2000 is limited to 200, the neighbour gets (7 * 200 + 8) >> 4 = 88, and 2000 +
  // 88 is queried as (2088 + 8) >> 4 = 131, nearer 255.
  EXPECT_EQ(Map(dithered, true, source, &previous), (std::vector<uint8_t>{255, 1}));
  EXPECT_EQ(dithered.QueriedGreens(), (std::vector<int>{125, 131}));
}

// pixels fill rows of width greys; queries lists, in order, the green each pixel is looked up with
// once its received error is added.
struct DiffusionCase {
  const char* name;
  std::vector<int> levels;
  int width;
  std::vector<int> pixels;
  std::vector<int> queries;
};

// Names the case in test listings.
void PrintTo(const DiffusionCase& c, std::ostream* out) { *out << c.name; }

class FloydSteinbergDiffusion : public ::testing::TestWithParam<DiffusionCase> {};

TEST_P(FloydSteinbergDiffusion, QueriesCarryTheSpreadError) {
  GreyPalette palette(GetParam().levels);
  Map(palette, true, Greys(GetParam().width, GetParam().pixels), nullptr);
  EXPECT_EQ(palette.QueriedGreens(), GetParam().queries);
}

// The expected greens follow from values kept in sixteenths: a pixel of value v is queried as (v +
// 8) >> 4, and a share k/16 of an error e adds (k * e + 8) >> 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, FloydSteinbergDiffusion,
    ::testing::Values(
        // An error of 2000 sixteenths is limited to 200: 88 reach the right.
        DiffusionCase{"errorLimited", {0, 255}, 2, {125, 0}, {125, 6}},
        // Negative errors shift toward minus infinity: 7 * -87 + 8 >> 4 = -38.
        DiffusionCase{"negativeError", {0, 255}, 3, {200, 255, 100}, {200, 250, 98}},
        // 255 plus 35 sixteenths is limited to 4080 before its error is taken,
        // so the third pixel receives 35 again, not 50.
        DiffusionCase{"valueLimited", {0, 250}, 3, {255, 255, 100}, {255, 255, 102}},
        // The middle pixel's 200 goes 3/16 below left, 5/16 below, 1/16 below right.
        DiffusionCase{"belowRow", {0, 255}, 3, {0, 50, 255, 0, 0, 0}, {0, 50, 255, 2, 5, 3}}),
    [](const ::testing::TestParamInfo<DiffusionCase>& info) {
      return std::string(info.param.name);
    });

// Width 1 leaves only the 5/16 share below: 200 gives 63, queried as 4, and that pixel's error of
// 63 gives 20 below, queried as 1.
TEST(FloydSteinbergBounds, OnePixelWideFramesPassOnlyTheShareBelow) {
  GreyPalette palette({0, 255});
  EXPECT_EQ(Map(palette, true, Greys(1, {125, 0, 0}), nullptr), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(palette.QueriedGreens(), (std::vector<int>{125, 4, 1}));
}

// All 185 indices must fall inside the four-entry table, and Map's padding check shows no row
// writes past its width.
TEST(FloydSteinbergBounds, WideFramesStayInsideTheirRows) {
  GreyPalette palette({0, 60, 130, 255});
  const Picture source = GifTest::Gradient(37, 5, 1);
  const std::vector<uint8_t> indices = Map(palette, true, source, nullptr);
  EXPECT_EQ(indices.size(), size_t(37 * 5));
  for (uint8_t index : indices) EXPECT_LT(index, 4);
}

// Counts the samples it is given; every lookup gives index 0.
class CountingPalette final : public GIFMaker::IPalette {
 public:
  void Clear() override {}
  bool WantsSampleEntries() const override { return true; }
  void AddEntry(BGRA const&) override { ++samples; }
  // A run of one colour may come as a single AddEntries call; a zero or negative count fails the
  // test.
  void AddEntries(BGRA const&, int count) override {
    EXPECT_GT(count, 0);
    samples += count;
  }
  void CreatePalette(int) override {}
  std::vector<BGRA> Palette() const override { return {BGRA{}}; }
  BGRA PaletteColorAtIndex(int) const override { return BGRA{}; }
  int PaletteValFor(BGRA const&) const override { return 0; }
  BGRA ConvertColor(BGRA const&) const override { return BGRA{}; }

  int64_t samples = 0;
};

// The largest frame the writer takes, 65535 x 65535 pixels, can be one
// colour: a run of more samples than an int counts. Here 65535 x 32769
// pixels, one row read again and again through strides of 0.
TEST(FloydSteinberg, ARunOfOneColourBeyondTheRangeOfIntIsSampledWhole) {
  // 65535 * 32769 = 2147516415, 32768 more than INT_MAX, so the count is kept in int64_t.
  const int width = 65535, height = 32769;
  const std::vector<unsigned char> row(size_t(width) * 4, 0x40);
  std::vector<unsigned char> indices(width, 0xEE);
  CountingPalette palette;
  FloydSteinbergDithering(&palette, false)
      .Convert(width, height, row.data(), 0, 4, nullptr, 0, indices.data(), 0, true);
  EXPECT_EQ(palette.samples, int64_t(width) * height);
  EXPECT_EQ(indices, std::vector<unsigned char>(width, 0));
}

// Only the right column differs from the previous frame, so only greys 20 and 40 are sampled; in
// each new-palette case the palette is cleared once and created with 255 colours, even with no
// samples or sampling off, while newPalette false calls neither.
TEST(FloydSteinberg, NewPaletteSamplesChangedPixelsOnly) {
  const Picture source = Greys(2, {10, 20, 30, 40});
  const Picture previous = Greys(2, {10, 99, 30, 99});
  GreyPalette palette({0, 255});
  Map(palette, false, source, &previous, true);
  EXPECT_EQ(palette.clears, 1);
  EXPECT_EQ(palette.created, (std::vector<int>{255}));
  ASSERT_EQ(palette.samples.size(), 2u);
  EXPECT_EQ(palette.samples[0], (BGRA{20, 20, 20, 255}));  // alpha 0 in the frame
  EXPECT_EQ(palette.samples[1], (BGRA{40, 40, 40, 255}));

  GreyPalette unchanged({0, 255});
  Map(unchanged, false, source, &source, true);
  EXPECT_TRUE(unchanged.samples.empty());
  EXPECT_EQ(unchanged.created, (std::vector<int>{255}));

  GreyPalette noSamples({0, 255}, false);
  Map(noSamples, true, source, nullptr, true);
  EXPECT_EQ(noSamples.clears, 1);
  EXPECT_TRUE(noSamples.samples.empty());
  EXPECT_EQ(noSamples.created, (std::vector<int>{255}));

  GreyPalette kept({0, 255});
  Map(kept, true, source, nullptr, false);
  EXPECT_EQ(kept.clears, 0);
  EXPECT_TRUE(kept.created.empty());
}

}  // namespace
