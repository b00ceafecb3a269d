#include "MSADPCM/WAVEFORMATEX_MSADPCM.h"

#include "Check.h"
#include "Utl2.h"

namespace MSADPCM {

namespace {

struct FormatRow {
  uint32_t sampleRate;
  uint16_t channels;
  uint16_t blockAlign;
  uint16_t samplesPerBlock;
  uint32_t avgBytesPerSec;
};

// The eight formats. nAvgBytesPerSec is close to, but at 44100 Hz not exactly,
// nBlockAlign x rate / wSamplesPerBlock; files carry these values, so they are
// kept as they stand rather than recomputed.
constexpr FormatRow kFormats[] = {
    {8000, 1, 256, 500, 4096},     {8000, 2, 512, 500, 8192},      //
    {11025, 1, 256, 500, 5644},    {11025, 2, 512, 500, 11289},    //
    {22050, 1, 512, 1012, 11155},  {22050, 2, 1024, 1012, 22311},  //
    {44100, 1, 1024, 2036, 22180}, {44100, 2, 2048, 2036, 44361},
};

constexpr int kExtraBytes = sizeof(WAVEFORMATEX_ADPCM) - sizeof(WAVEFORMATEX);

}  // namespace

WAVEFORMATEX_ADPCM::WAVEFORMATEX_ADPCM(int sampleRate, int numChannels) {
  MSADPCM_CHECK(numChannels == 1 || numChannels == 2);
  MSADPCM_CHECK(sampleRate == 8000 || sampleRate == 11025 || sampleRate == 22050 ||
                sampleRate == 44100);
  const FormatRow* row = nullptr;
  for (const FormatRow& r : kFormats) {
    if (r.sampleRate == static_cast<uint32_t>(sampleRate) && r.channels == numChannels) row = &r;
  }
  wFormatTag = kFormatTagADPCM;
  nChannels = row->channels;
  nSamplesPerSec = row->sampleRate;
  nAvgBytesPerSec = row->avgBytesPerSec;
  nBlockAlign = row->blockAlign;
  wBitsPerSample = 4;
  cbSize = kExtraBytes;
  wSamplesPerBlock = row->samplesPerBlock;
  wNumCoef = kNumCoefSets;
  for (int i = 0; i < kNumCoefSets; ++i) aCoef[i] = g_MSADPCM_CoeffSet[i];
}

int PCMBytesPerBlock(const WAVEFORMATEX_ADPCM& format) {
  // A block starts with 7 header bytes per channel.
  const int channels = format.nChannels;
  if (channels == 0 || format.nBlockAlign < 7 * channels) return 0;
  return (2 * format.nBlockAlign / channels - 12) * channels * 2;
}

}  // namespace MSADPCM
