#pragma once
// The WAVE format records of Microsoft ADPCM and of the PCM it decodes to, as
// they are stored in files: packed and little-endian.

#include <cstdint>

namespace MSADPCM {

constexpr uint16_t kFormatTagPCM = 1;
constexpr uint16_t kFormatTagADPCM = 2;

// The predictor's weights for the previous and the second previous sample,
// in 1/256 units.
struct ADPCMCOEFSET {
  int16_t iCoef1;
  int16_t iCoef2;
};

// The format record lists the seven standard pairs a block's predictor byte
// chooses from.
constexpr int kNumCoefSets = 7;

#pragma pack(push, 1)

// The 18-byte WAVEFORMATEX; cbSize counts the format bytes that follow it.
struct WAVEFORMATEX {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};

// The 50-byte Microsoft ADPCM format: a WAVEFORMATEX whose cbSize (32) counts
// the fields after it, so the record can be handed, as it lies in memory, to
// anything that takes a WAVEFORMATEX followed by its extra bytes.
struct WAVEFORMATEX_ADPCM : WAVEFORMATEX {
  uint16_t wSamplesPerBlock = 0;  // per channel
  uint16_t wNumCoef = 0;
  ADPCMCOEFSET aCoef[kNumCoefSets] = {};

  // All zero: a record to be filled from a file.
  WAVEFORMATEX_ADPCM() = default;
  // One of the eight formats this library writes: 8000, 11025, 22050 or
  // 44100 Hz, 1 or 2 channels. Any other value is a programming error.
  WAVEFORMATEX_ADPCM(int sampleRate, int numChannels);
};

#pragma pack(pop)

static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes in files");
static_assert(sizeof(WAVEFORMATEX_ADPCM) == 50, "WAVEFORMATEX_ADPCM is 50 bytes in files");

// Decoded PCM bytes in one full block: wSamplesPerBlock x channels x 2, with
// wSamplesPerBlock worked out from nBlockAlign and nChannels as the block
// layout gives it (not trusted from the record). 0 when the format leaves no
// room for samples, as a damaged record with no channels or a block shorter
// than its header does; such a stream has nothing to decode.
int PCMBytesPerBlock(const WAVEFORMATEX_ADPCM& format);

}  // namespace MSADPCM
