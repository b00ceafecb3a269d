/*
 * Turns 16-bit little-endian PCM into Microsoft ADPCM blocks of nBlockAlign bytes each. Encode
 * copies bytes into _PCM until it holds PCMBytesPerBlock bytes. EncodeBlock then codes them into
 * _Block and hands the block to the observer, and Flush pads a partial block with silence before
 * coding it. Each block restarts its channels' State from a header holding the predictor index,
 * the initial step and two verbatim samples, and every later sample becomes one 4-bit code. Call
 * Encode any number of times, then Flush once at the end.
 */
#include "MSADPCM/Encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Check.h"
#include "State.h"

namespace MSADPCM {

namespace {

// The encoder predicts from the previous sample alone (predictor index 0).
constexpr uint8_t kPredictor = 0;
// The pair {256, 0} makes the prediction exactly the previous sample, since 256 x sample1 >> 8 =
// sample1.
constexpr const ADPCMCOEFSET& kCoef = g_MSADPCM_CoeffSet[kPredictor];

// Six samples of each channel seed the initial step size.
constexpr int kSeedSamples = 6;

// Writes little-endian, low byte first, keeping only the low 16 bits of value, and returns the
// position just past the two bytes.
uint8_t* PutInt16(uint8_t* p, int value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  return p + 2;
}

}  // namespace

Encoder::Encoder(const WAVEFORMATEX_ADPCM& format, IEncoderObserver* observer)
    : _NumChannels(format.nChannels), _BlockAlign(format.nBlockAlign), _Observer(observer) {
  MSADPCM_CHECK(_NumChannels == 1 || _NumChannels == 2);
  // InitialIDelta reads six frames of each channel, so a block must hold at least that many: 12
  // bytes mono, 24 stereo.
  MSADPCM_CHECK(MSADPCM::PCMBytesPerBlock(format) >= kSeedSamples * 2 * _NumChannels);
  _PCM.resize(MSADPCM::PCMBytesPerBlock(format));
  _Block.resize(_BlockAlign);
}

void Encoder::Encode(const void* pcm, int bytes) {
  const uint8_t* src = static_cast<const uint8_t*>(pcm);
  const int pcmBytesPerBlock = PCMBytesPerBlock();
  while (bytes > 0) {
    // Takes as many bytes as fit in the free part of the block. With 4000 bytes of a 4072-byte
    // block buffered and 500 arriving, 72 complete the block and the other 428 start the next.
    // Bytes are counted, not samples, so a sample split across two calls is joined in _PCM.
    const int n = std::min(bytes, pcmBytesPerBlock - _PCMBlockSize);
    std::memcpy(_PCM.data() + _PCMBlockSize, src, n);
    src += n;
    bytes -= n;
    _PCMBlockSize += n;
    if (_PCMBlockSize == pcmBytesPerBlock) EncodeBlock();
  }
}

void Encoder::Flush() {
  // With nothing buffered no block is written, so a stream ending on a block boundary gets no
  // padding block.
  if (_PCMBlockSize == 0) return;
  std::fill(_PCM.begin() + _PCMBlockSize, _PCM.end(), 0);
  EncodeBlock();
}

void Encoder::EncodeBlock() {
  if (_NumChannels == 1) {
    EncodeMonoBlock();
  } else {
    EncodeStereoBlock();
  }
  _PCMBlockSize = 0;
  if (_Observer) _Observer->OnMSADPCMBlockEncoded(_Block.data(), _BlockAlign);
}

int Encoder::PCMSample(int index) const {
  // The index counts 16-bit samples, interleaved for stereo: sample 2f is the left and 2f+1 the
  // right of frame f.
  return static_cast<int16_t>(_PCM[2 * index] | _PCM[2 * index + 1] << 8);
}

namespace {

// The initial step of a channel: a third of the mean absolute difference of
// its first six samples, within 16..5000.
template <typename SampleAt>
int InitialIDelta(SampleAt sampleAt) {
  int sum = 0;
  for (int k = 0; k + 1 < kSeedSamples; ++k) sum += std::abs(sampleAt(k) - sampleAt(k + 1));
  // Averages the five differences of neighbours. Samples 0, 300, 0, 300, 0, 300 give 1500, then /5
  // = 300 and /3 = 100. A silent start gives 0 and is raised to 16.
  return std::clamp(sum / (kSeedSamples - 1) / 3, 16, 5000);
}

}  // namespace

void Encoder::EncodeMonoBlock() {
  const int numSamples = PCMBytesPerBlock() / 2;
  const int iDelta = InitialIDelta([this](int k) { return PCMSample(k); });
  // The header's sample1 is the second sample and sample2 the first, the order that State's
  // constructor and ReadFromMonoStream expect, so coding starts from sample 2.
  State state(PCMSample(1), PCMSample(0), iDelta);

  uint8_t* out = _Block.data();
  *out++ = kPredictor;
  out = PutInt16(out, state.IDelta());
  out = PutInt16(out, state.Sample1());
  out = PutInt16(out, state.Sample2());
  // Packs two codes per byte, the earlier sample in the high nibble. A 256-byte block has 1000 PCM
  // bytes = 500 samples, and the 498 coded samples fill 249 bytes after the 7-byte header.
  for (int k = 2; k < numSamples; k += 2) {
    const uint8_t first = state.EncodeASample(PCMSample(k), kCoef);
    const uint8_t second = state.EncodeASample(PCMSample(k + 1), kCoef);
    *out++ = static_cast<uint8_t>(first << 4 | second);
  }
  // PCMBytesPerBlock derives the sample count from nBlockAlign, so the coded block comes out
  // exactly nBlockAlign bytes.
  MSADPCM_CHECK(out == _Block.data() + _BlockAlign);
}

void Encoder::EncodeStereoBlock() {
  const int numFrames = PCMBytesPerBlock() / 4;
  // Left takes the even samples and right the odd ones. Each channel seeds its step from its own
  // first six frames, and frames 0 and 1 go verbatim into the header.
  State left(PCMSample(2), PCMSample(0), InitialIDelta([this](int k) { return PCMSample(2 * k); }));
  State right(PCMSample(3), PCMSample(1),
              InitialIDelta([this](int k) { return PCMSample(2 * k + 1); }));

  uint8_t* out = _Block.data();
  *out++ = kPredictor;
  *out++ = kPredictor;
  // Fields alternate left then right, the order ReadFromStereoStream reads them.
  out = PutInt16(out, left.IDelta());
  out = PutInt16(out, right.IDelta());
  out = PutInt16(out, left.Sample1());
  out = PutInt16(out, right.Sample1());
  out = PutInt16(out, left.Sample2());
  out = PutInt16(out, right.Sample2());
  // Writes one byte per frame, left code high, right low. A 512-byte block has 500 frames: 498
  // coded bytes plus 14 header bytes.
  for (int f = 2; f < numFrames; ++f) {
    const uint8_t l = left.EncodeASample(PCMSample(2 * f), kCoef);
    const uint8_t r = right.EncodeASample(PCMSample(2 * f + 1), kCoef);
    *out++ = static_cast<uint8_t>(l << 4 | r);
  }
  MSADPCM_CHECK(out == _Block.data() + _BlockAlign);
}

}  // namespace MSADPCM
