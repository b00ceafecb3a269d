/*
 * Turns the provider's coded blocks into 16-bit PCM on demand. ReadPCM maps a byte offset to a
 * block through the provider's decoded bytes per block. FetchBlock fetches and decodes that block
 * unless it is the one already held. The copy then runs on across blocks until the length is met
 * or a block yields too little. Only one block is cached, so consecutive reads within a block
 * fetch it once.
 */
#include "MSADPCM/Decoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Check.h"
#include "State.h"

// Decoded samples are copied out as they lie in memory, which is the file's
// byte order on the little-endian machines this library runs on.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "PCM is copied out in host byte order");

namespace MSADPCM {

namespace {

// The predictor byte plus the six bytes State reads; the stereo header holds two of each.
constexpr size_t kMonoHeaderBytes = 7;
constexpr size_t kStereoHeaderBytes = 14;

}  // namespace

Decoder::Decoder(IDecoderInfoProvider* provider) : _Provider(provider) {
  MSADPCM_CHECK(provider != nullptr);
  _SourceFormat = _Provider->SourceWaveFormat();
  // A block of n bytes decodes to fewer than 2 x n samples.
  _Block.data.reserve(_SourceFormat.nBlockAlign);
  _Block.pcm.reserve(2 * _SourceFormat.nBlockAlign);
}

WAVEFORMATEX Decoder::DecodedWaveFormat() const {
  WAVEFORMATEX format;
  format.wFormatTag = kFormatTagPCM;
  format.nChannels = _SourceFormat.nChannels;
  format.nSamplesPerSec = _SourceFormat.nSamplesPerSec;
  format.nBlockAlign = static_cast<uint16_t>(2 * format.nChannels);
  format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  format.wBitsPerSample = 16;
  format.cbSize = 0;
  return format;
}

int Decoder::ReadPCM(void* dst, int64_t offset, int length) {
  const int64_t ppb = _Provider->NumPCMBytesPerBlock();
  // No block size: offsets cannot be placed in blocks. A read whose end lies
  // past the largest offset cannot be placed either.
  if (ppb <= 0 || length <= 0 || offset < 0 ||
      offset > std::numeric_limits<int64_t>::max() - length)
    return 0;

  uint8_t* out = static_cast<uint8_t*>(dst);
  int copied = 0;
  while (copied < length) {
    // With 4096 bytes per block, offset 10000 lies in block 2, at byte 1808 of it.
    const int64_t block = offset / ppb;
    FetchBlock(block);
    const int64_t inBlock = offset - block * ppb;
    // A short, damaged or missing block decodes to fewer samples, so this can be zero or negative
    // and the loop ends.
    const int64_t available = static_cast<int64_t>(_Block.pcm.size()) * 2 - inBlock;
    const int n = static_cast<int>(std::min<int64_t>(length - copied, available));
    if (n <= 0) break;
    std::memcpy(out + copied, reinterpret_cast<const uint8_t*>(_Block.pcm.data()) + inBlock, n);
    copied += n;
    offset += n;
  }
  return copied;
}

void Decoder::FetchBlock(int64_t index) {
  // A block that decoded to nothing is still held, so rereading it skips the provider.
  if (_Block.index == index) return;
  // Zero-filled to the full size so the provider may write up to nBlockAlign bytes.
  _Block.data.assign(_SourceFormat.nBlockAlign, 0);
  const int n = _Provider->GetBlock(static_cast<uint64_t>(index), _Block.data.data());
  // Clamping keeps a negative or oversized count from the provider within the buffer.
  _Block.data.resize(std::clamp<int>(n, 0, _SourceFormat.nBlockAlign));
  DecodeBlock();
  _Block.index = index;
}

void Decoder::DecodeBlock() {
  // Any channel count other than 1 is decoded as stereo.
  if (_SourceFormat.nChannels == 1) {
    DecodeMonoBlock();
  } else {
    DecodeStereoBlock();
  }
}

void Decoder::DecodeMonoBlock() {
  const std::vector<uint8_t>& data = _Block.data;
  std::vector<int16_t>& pcm = _Block.pcm;
  pcm.clear();
  // An unusable header leaves pcm empty, which ReadPCM treats as the end of the data.
  if (data.size() < kMonoHeaderBytes || data[0] >= kNumCoefSets) return;

  const ADPCMCOEFSET coef = g_MSADPCM_CoeffSet[data[0]];
  StreamReader reader(data.data() + 1, data.size() - 1);
  State state;
  state.ReadFromMonoStream(reader);

  // Two header samples plus two per byte: a 256-byte block gives 2 + 2 x 249 = 500 samples.
  pcm.resize(2 + 2 * (data.size() - kMonoHeaderBytes));
  int16_t* out = pcm.data();
  *out++ = static_cast<int16_t>(state.Sample2());
  *out++ = static_cast<int16_t>(state.Sample1());
  for (size_t i = kMonoHeaderBytes; i < data.size(); ++i) {
    *out++ = static_cast<int16_t>(state.ProcessNibble(data[i] >> 4, coef));
    *out++ = static_cast<int16_t>(state.ProcessNibble(data[i] & 15, coef));
  }
}

void Decoder::DecodeStereoBlock() {
  const std::vector<uint8_t>& data = _Block.data;
  std::vector<int16_t>& pcm = _Block.pcm;
  pcm.clear();
  if (data.size() < kStereoHeaderBytes || data[0] >= kNumCoefSets || data[1] >= kNumCoefSets)
    return;

  const ADPCMCOEFSET leftCoef = g_MSADPCM_CoeffSet[data[0]];
  const ADPCMCOEFSET rightCoef = g_MSADPCM_CoeffSet[data[1]];
  StreamReader reader(data.data() + 2, data.size() - 2);
  std::array<State, 2> states = State::ReadFromStereoStream(reader);
  State& left = states[0];
  State& right = states[1];

  // Four header samples plus one left and one right per byte: 512 bytes give 4 + 2 x 498 = 1000
  // samples.
  pcm.resize(4 + 2 * (data.size() - kStereoHeaderBytes));
  int16_t* out = pcm.data();
  *out++ = static_cast<int16_t>(left.Sample2());
  *out++ = static_cast<int16_t>(right.Sample2());
  *out++ = static_cast<int16_t>(left.Sample1());
  *out++ = static_cast<int16_t>(right.Sample1());
  for (size_t i = kStereoHeaderBytes; i < data.size(); ++i) {
    *out++ = static_cast<int16_t>(left.ProcessNibble(data[i] >> 4, leftCoef));
    *out++ = static_cast<int16_t>(right.ProcessNibble(data[i] & 15, rightCoef));
  }
}

}  // namespace MSADPCM
