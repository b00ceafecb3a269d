#pragma once
// The per-channel predictor of Microsoft ADPCM: one decoding step, the
// encoder's choice of code, and the block header fields that seed it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "Utl2.h"

namespace MSADPCM {

// A read cursor over one coded block.
class StreamReader {
 public:
  StreamReader(const uint8_t* data, size_t size) : _Data(data), _Size(size) {}

  // The little-endian int16 at the cursor; the caller has checked that the
  // block is long enough for its header.
  int16_t ReadInt16();

  size_t Position() const { return _Pos; }

 private:
  const uint8_t* _Data;
  size_t _Size;
  size_t _Pos = 0;
};

class State {
 public:
  State() = default;
  State(int sample1, int sample2, int iDelta)
      : _IDelta(iDelta), _Sample1(sample1), _Sample2(sample2) {}

  int IDelta() const { return _IDelta; }
  int Sample1() const { return _Sample1; }
  int Sample2() const { return _Sample2; }

  // One decoding step: the sample that `code` (a signed 4-bit value, -8..7,
  // in its low nibble) stands for; the state moves on by that sample.
  int ProcessNibble(uint8_t code, const ADPCMCOEFSET& coef) { return Step(Predict(coef), code); }

  // The code that the encoder writes for `sample`, without changing the state.
  uint8_t BestNibble(int sample, const ADPCMCOEFSET& coef) const {
    return ChooseCode(sample, Predict(coef));
  }

  // Chooses the code for `sample` and then takes exactly the decoder's step
  // with it, so encoder and decoder stay in step.
  uint8_t EncodeASample(int sample, const ADPCMCOEFSET& coef) {
    const int predictor = Predict(coef);
    const uint8_t code = ChooseCode(sample, predictor);
    Step(predictor, code);
    return code;
  }

  // Mono block header: iDelta, sample1, sample2.
  void ReadFromMonoStream(StreamReader& reader);
  // Stereo block header: both iDeltas, both sample1s, both sample2s; left first.
  static std::array<State, 2> ReadFromStereoStream(StreamReader& reader);

 private:
  // Arithmetic shift: the prediction rounds towards minus infinity.
  int Predict(const ADPCMCOEFSET& coef) const {
    return (_Sample1 * coef.iCoef1 + _Sample2 * coef.iCoef2) >> 8;
  }

  int Step(int predictor, uint8_t code) {
    code &= 15;
    const int value = code < 8 ? code : code - 16;
    const int sample = std::clamp(predictor + value * _IDelta, -32768, 32767);
    // Truncating division: a negative step from a damaged header stays below
    // the minimum and is raised to it.
    _IDelta = std::clamp(AdaptationTable[code] * _IDelta / 256, kMinIDelta, kMaxIDelta);
    _Sample2 = _Sample1;
    _Sample1 = sample;
    return sample;
  }

  uint8_t ChooseCode(int sample, int predictor) const {
    const int e = MSADPCM::round(static_cast<double>(sample - predictor) / _IDelta);
    if (e < -7) return 8;
    if (e > 6) return 7;
    return static_cast<uint8_t>(e & 15);
  }

  int32_t _IDelta = 0;
  int32_t _Sample1 = 0;
  int32_t _Sample2 = 0;
};

}  // namespace MSADPCM
