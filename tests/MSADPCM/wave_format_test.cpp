/*
 * Checks the MS ADPCM wave format header built for each of the eight supported rate and channel
 * pairs, and its stored byte layout. It also covers the all-zero default and the PCM size of a
 * block for any channel count and block size. The last tests cover the assertion that refuses
 * other rates or channel counts. PCMBytesPerBlock derives its result from nChannels and
 * nBlockAlign alone, so formats read from files, however odd, follow the same rule as built ones.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <vector>

#include "MSADPCM/WAVEFORMATEX_MSADPCM.h"
#include "Utl2.h"

namespace {

using MSADPCM::WAVEFORMATEX_ADPCM;

struct FormatCase {
  int rate, channels, blockAlign, samplesPerBlock, avgBytesPerSec;
};

// nAvgBytesPerSec as files carry it; at 44100 Hz it is not the integer
// quotient nBlockAlign x rate / wSamplesPerBlock (22179, 44359).
const FormatCase kFormats[] = {
    {8000, 1, 256, 500, 4096},     {8000, 2, 512, 500, 8192},     {11025, 1, 256, 500, 5644},
    {11025, 2, 512, 500, 11289},   {22050, 1, 512, 1012, 11155},  {22050, 2, 1024, 1012, 22311},
    {44100, 1, 1024, 2036, 22180}, {44100, 2, 2048, 2036, 44361},
};

TEST(WaveFormat, TheEightFormats) {
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
    const WAVEFORMATEX_ADPCM f(c.rate, c.channels);
    EXPECT_EQ(f.wFormatTag, 2);
    EXPECT_EQ(f.nChannels, c.channels);
    EXPECT_EQ(f.nSamplesPerSec, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(f.nAvgBytesPerSec, static_cast<uint32_t>(c.avgBytesPerSec));
    EXPECT_EQ(f.nBlockAlign, c.blockAlign);
    EXPECT_EQ(f.wBitsPerSample, 4);
    EXPECT_EQ(f.cbSize, 32);
    EXPECT_EQ(f.wSamplesPerBlock, c.samplesPerBlock);
    // For 256 bytes mono this gives 2 x 256 - 12 = 500 samples; for 2048 bytes stereo, 2048 - 12 =
    // 2036.
    EXPECT_EQ(f.wSamplesPerBlock, 2 * f.nBlockAlign / f.nChannels - 12);
    EXPECT_EQ(f.wNumCoef, 7);
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(f.aCoef[i].iCoef1, MSADPCM::g_MSADPCM_CoeffSet[i].iCoef1);
      EXPECT_EQ(f.aCoef[i].iCoef2, MSADPCM::g_MSADPCM_CoeffSet[i].iCoef2);
    }
    // Decoded bytes per block, e.g. 500 samples x 1 channel x 2 bytes = 1000.
    EXPECT_EQ(MSADPCM::PCMBytesPerBlock(f), c.samplesPerBlock * c.channels * 2);
  }
}

TEST(WaveFormat, StoredBytesAt44100HzStereo) {
  const uint8_t expected[50] = {0x02, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x49, 0xAD, 0x00,
                                0x00,  // tag, channels, rate, bytes/s
                                0x00, 0x08, 0x04, 0x00, 0x20, 0x00, 0xF4, 0x07, 0x07,
                                0x00,  // align, bits, cbSize, spb,
                                       // coefs
                                0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0xFF, 0x00, 0x00, 0x00,
                                0x00,  // (256,0) (512,-256) (0,0)
                                0xC0, 0x00, 0x40, 0x00, 0xF0, 0x00, 0x00, 0x00, 0xCC, 0x01, 0x30,
                                0xFF,                     // (192,64) (240,0) (460,-208)
                                0x88, 0x01, 0x18, 0xFF};  // (392,-232)
  const WAVEFORMATEX_ADPCM f(44100, 2);
  uint8_t bytes[50];
  // Only the first 50 bytes of the object are compared, so they must already be the little-endian
  // field layout stored in files, with no padding between fields.
  std::memcpy(bytes, &f, sizeof bytes);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 50), std::vector<uint8_t>(expected, expected + 50));
}

TEST(WaveFormat, DefaultIsAllZero) {
  const WAVEFORMATEX_ADPCM f;
  const std::vector<uint8_t> zero(50, 0);
  std::vector<uint8_t> bytes(50);
  std::memcpy(bytes.data(), &f, 50);
  // The all-zero default has no channels and no block size.
  EXPECT_EQ(bytes, zero);
}

// Formats read from files may have any channel count and block size; those
// that leave no room for samples have nothing to decode.
TEST(WaveFormat, PCMBytesPerBlockOfAnyFormat) {
  // Each expected value fits frames = 2 + 2 x (nBlockAlign - 7 x channels) / channels when the
  // 7-byte-per-channel header fits, and 0 otherwise. Three channels in 512 bytes give 2 + 982 / 3
  // = 329 frames, 329 x 3 x 2 = 1974 bytes. Stereo at 13 bytes falls short of its 14-byte header.
  struct Case {
    int channels, blockAlign, expected;
  } const cases[] = {
      {1, 256, 1000}, {2, 512, 2000},     {1, 7, 4},         {1, 6, 0}, {2, 14, 8},
      {2, 13, 0},     {2, 12, 0},         {0, 512, 0},       {1, 0, 0}, {2, 0, 0},
      {3, 512, 1974}, {1, 65535, 262116}, {65535, 65535, 0},
  };
  for (const Case& c : cases) {
    WAVEFORMATEX_ADPCM f;
    f.nChannels = static_cast<uint16_t>(c.channels);
    f.nBlockAlign = static_cast<uint16_t>(c.blockAlign);
    EXPECT_EQ(MSADPCM::PCMBytesPerBlock(f), c.expected)
        << c.channels << " channels, nBlockAlign " << c.blockAlign;
  }
}

TEST(WaveFormatDeathTest, OnlyTheEightFormatsAreBuilt) {
  // The death message must name the source file and the constructor's signature before the failed
  // condition; .* skips whatever lies between them.
  const char* const kWhere =
      "src/WAVEFORMATEX_MSADPCM.*MSADPCM::WAVEFORMATEX_ADPCM::WAVEFORMATEX_ADPCM\\(int, int\\).*";
  const char* const kChannels = "numChannels == 1 \\|\\| numChannels == 2";
  const char* const kRate =
      "sampleRate == 8000 \\|\\| sampleRate == 11025 \\|\\| sampleRate == 22050 \\|\\| sampleRate "
      "== 44100";
  struct Case {
    int rate, channels;
    const char* condition;
  } const cases[] = {
      {44100, 0, kChannels}, {44100, 3, kChannels},
      {48000, 3, kChannels},  // channels are checked first
      {48000, 2, kRate},     {0, 1, kRate},
      {16000, 1, kRate},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(WAVEFORMATEX_ADPCM(c.rate, c.channels), std::string(kWhere) + c.condition)
        << c.rate << " Hz, " << c.channels << " channels";
  }
}

// The whole report, in the form assert() gives it, and then an abort.
TEST(WaveFormatDeathTest, ReportTakesTheFormOfAssert) {
  // The pattern is anchored with ^ and $, so stderr must be exactly this line: program name, file
  // and line, function signature and the failed expression, ending in a newline. SIGABRT must then
  // end the process.
  EXPECT_EXIT(WAVEFORMATEX_ADPCM(44100, 3), testing::KilledBySignal(SIGABRT),
              "^msadpcm_tests: src/WAVEFORMATEX_MSADPCM.cpp:[0-9]+: "
              "MSADPCM::WAVEFORMATEX_ADPCM::WAVEFORMATEX_ADPCM\\(int, int\\): "
              "Assertion `numChannels == 1 \\|\\| numChannels == 2' failed\\.\n$");
}

}  // namespace
