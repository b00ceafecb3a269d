/*
 * Tests MMCQ, the median-cut palette, used in three steps: Clear, AddEntry for each sample, then
 * CreatePalette before any lookup. Digest tests pin the exact table and the index of every
 * histogram cell for fixed sample sets. The others check that lone colours come back as their
 * cell's middle, that lookups stay in range and agree within a cell, that tiny requests give one
 * entry, that Clear fully resets, and that out-of-order calls abort with an assert-style report.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <vector>

#include "MMCQ.h"
#include "gif_test_support.h"

namespace {

using GIFMaker::BGRA;
using GIFMaker::MMCQ;
using GifTest::Rgb;

Rgb RgbOf(BGRA c) { return Rgb{c.r, c.g, c.b}; }

// Each channel takes the top byte of one linear congruential step, so a start state always gives
// the same samples.
std::vector<Rgb> LcgSamples(uint32_t state, int count) {
  std::vector<Rgb> samples;
  for (int i = 0; i < count; ++i) {
    uint8_t v[3];
    for (uint8_t& c : v) {
      state = state * 1664525u + 1013904223u;
      c = uint8_t(state >> 24);
    }
    samples.push_back(Rgb{v[0], v[1], v[2]});
  }
  return samples;
}

const std::vector<Rgb> kFlat = {{255, 0, 0},    {0, 255, 0},     {0, 0, 255},   {255, 255, 255},
                                {0, 0, 0},      {128, 128, 128}, {30, 60, 90},  {200, 100, 50},
                                {17, 200, 230}, {250, 250, 10},  {90, 10, 160}, {64, 64, 64}};

// Colour i is repeated i * 37 + 5 times, from 5 up to 412, so no two colours share a weight.
std::vector<Rgb> FlatSamples() {
  std::vector<Rgb> samples;
  for (size_t i = 0; i < kFlat.size(); ++i) samples.insert(samples.end(), i * 37 + 5, kFlat[i]);
  return samples;
}

void Build(MMCQ& palette, const std::vector<Rgb>& samples, int colors) {
  palette.Clear();
  for (const Rgb& s : samples) palette.AddEntry(s.r, s.g, s.b);
  palette.CreatePalette(colors);
}

// The table's colours followed by the index of every histogram cell.
uint64_t TableAndLookupDigest(const MMCQ& palette) {
  // The loops visit 64 x 64 x 32 cells, 4 levels wide in red and green and 8 in blue, each through
  // its lowest colour, so a change in any lookup changes the digest.
  std::vector<uint8_t> bytes;
  for (const BGRA& c : palette.Palette()) bytes.insert(bytes.end(), {c.r, c.g, c.b});
  for (int r = 0; r < 64; ++r)
    for (int g = 0; g < 64; ++g)
      for (int b = 0; b < 32; ++b)
        bytes.push_back(uint8_t(palette.PaletteValFor(r << 2, g << 2, b << 3)));
  return GifTest::Fnv1a(bytes);
}

struct DigestCase {
  const char* name;
  std::vector<Rgb> samples;
  int colors;
  uint64_t digest;
};

// Names the case in test listings.
void PrintTo(const DigestCase& c, std::ostream* out) { *out << c.name; }

class MMCQTables : public ::testing::TestWithParam<DigestCase> {};

// The expected digests come from an independent model of the median cut,
// including the order in which the box heap hands out boxes of equal value,
// which decides the table order and so the bytes of every GIF.
TEST_P(MMCQTables, MatchIndependentModel) {
  MMCQ palette;
  Build(palette, GetParam().samples, GetParam().colors);
  // The table has exactly the requested size, even with no samples at all.
  EXPECT_EQ(palette.Palette().size(), size_t(GetParam().colors));
  EXPECT_EQ(TableAndLookupDigest(palette), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MMCQTables,
    ::testing::Values(DigestCase{"noSamples", {}, 255, 0x14bf72ff43e3d34bull},
                      DigestCase{"randomColours", LcgSamples(7, 3000), 255, 0xdbdc55192550c67cull},
                      DigestCase{"flatColours", FlatSamples(), 16, 0xd59811c454259011ull},
                      DigestCase{"hundredColours", LcgSamples(11, 500), 100,
                                 0xb17c9e4ef7d58945ull}),
    [](const ::testing::TestParamInfo<DigestCase>& info) { return std::string(info.param.name); });

TEST(MMCQ, LoneColoursComeBackAsTheirCellsMeans) {
  MMCQ palette;
  for (Rgb colour : {Rgb{0, 0, 0}, Rgb{255, 255, 255}}) {
    Build(palette, {colour}, 255);
    EXPECT_EQ(RgbOf(palette.ConvertColor(BGRA{colour.b, colour.g, colour.r, 255})),
              GifTest::CellColor(colour));
  }
  // Black gives (2, 2, 4) and white (254, 254, 252).
  EXPECT_EQ(GifTest::CellColor(Rgb{0, 0, 0}), (Rgb{2, 2, 4}));
  EXPECT_EQ(GifTest::CellColor(Rgb{255, 255, 255}), (Rgb{254, 254, 252}));

  // Each of the 12 flat colours must look up an entry equal to its cell's middle, with alpha 255.
  Build(palette, FlatSamples(), 255);
  for (const Rgb& c : kFlat) {
    const BGRA entry = palette.PaletteColorAtIndex(palette.PaletteValFor(c.r, c.g, c.b));
    EXPECT_EQ(RgbOf(entry), GifTest::CellColor(c));
    EXPECT_EQ(entry.a, 255);
  }
}

TEST(MMCQ, EveryColourMapsIntoTheTableAndCellsShareAnIndex) {
  MMCQ palette;
  for (int colors : {1, 2, 7, 255}) {
    Build(palette, LcgSamples(3, 2000), colors);
    ASSERT_EQ(palette.Palette().size(), size_t(colors));
    for (int r = 0; r < 256; r += 3)
      for (int g = 0; g < 256; g += 5)
        for (int b = 0; b < 256; b += 7) {
          const int index = palette.PaletteValFor(r, g, b);
          ASSERT_GE(index, 0);
          ASSERT_LT(index, colors);
          // Setting the low bits, 2 in red and green and 3 in blue, stays inside the same cell, so
          // the index must not change.
          ASSERT_EQ(index, palette.PaletteValFor(r | 3, g | 3, b | 7));
        }
  }
}

TEST(MMCQ, TinyTablesHaveOneEntry) {
  MMCQ palette;
  // Requests of 0 and below give one entry, as 1 does.
  for (int colors : {1, 0, -5}) {
    Build(palette, {Rgb{9, 9, 9}}, colors);
    EXPECT_EQ(palette.Palette().size(), 1u);
    EXPECT_EQ(palette.PaletteValFor(200, 100, 0), 0);
  }
}

TEST(MMCQ, ClearStartsANewCycle) {
  MMCQ palette;
  Build(palette, LcgSamples(5, 100), 255);
  Build(palette, FlatSamples(), 16);
  MMCQ fresh;
  Build(fresh, FlatSamples(), 16);
  // Rebuilding after Clear must keep nothing of the first 100 samples or the 255-colour table.
  EXPECT_EQ(TableAndLookupDigest(palette), TableAndLookupDigest(fresh));
}

using MMCQDeathTest = ::testing::Test;

TEST_F(MMCQDeathTest, CallsOutOfOrderReportWhereAndWhat) {
  // The threadsafe style runs each death statement in a fresh run of the test binary instead of a
  // fork of the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // AddEntry after CreatePalette, a lookup before it and a second CreatePalette each fail an
  // assertion on _Mode, which is HISTOGRAM until the table is built and PALETTE_LOOKUP after.
  EXPECT_DEATH(
      {
        MMCQ palette;
        palette.CreatePalette(4);
        palette.AddEntry(1, 2, 3);
      },
      "src/MMCQ.cpp:[0-9]+: .*ColorArray::AddEntry.*_Mode == HISTOGRAM");
  EXPECT_DEATH(
      {
        MMCQ palette;
        palette.PaletteValFor(1, 2, 3);
      },
      "ColorArray::PaletteValue.*_Mode == PALETTE_LOOKUP");
  EXPECT_DEATH(
      {
        MMCQ palette;
        palette.CreatePalette(4);
        palette.CreatePalette(4);
      },
      "ColorArray::ConvertToCumulativeHistogram.*_Mode == HISTOGRAM");
}

// The whole report, in the form assert() gives it, and then an abort.
TEST_F(MMCQDeathTest, ReportTakesTheFormOfAssert) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is anchored at both ends, so standard error must hold just this one line, led by
  // the test binary's name, and the process must end by SIGABRT.
  EXPECT_EXIT(
      {
        MMCQ palette;
        palette.PaletteValFor(1, 2, 3);
      },
      testing::KilledBySignal(SIGABRT),
      "^gifmaker_tests: src/MMCQ.cpp:[0-9]+: int GIFMaker::ColorArray::PaletteValue\\(int, int, "
      "int\\) const: "
      "Assertion `_Mode == PALETTE_LOOKUP' failed\\.\n$");
}

}  // namespace
