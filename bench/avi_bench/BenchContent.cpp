#include "BenchContent.h"

#include <algorithm>
#include <cstring>

#include "AVI20/Types.h"

namespace avibench {

namespace {

void Put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
void Put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

std::uint32_t SamplesPerBlock(std::uint32_t blockBytes) { return 2 * blockBytes / kChannels - 12; }

AVI20::WaveFormatEx AdpcmFormat(std::uint32_t blockBytes) {
  static const std::int16_t kCoefficients[14] = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
  std::uint8_t record[50] = {};
  const std::uint32_t samplesPerBlock = SamplesPerBlock(blockBytes);
  Put16(record + 0, AVI20::kFormatTagMSADPCM);
  Put16(record + 2, kChannels);
  Put32(record + 4, kSampleRate);
  Put32(record + 8, std::uint32_t(std::uint64_t(blockBytes) * kSampleRate / samplesPerBlock));
  Put16(record + 12, std::uint16_t(blockBytes));
  Put16(record + 14, 4);
  Put16(record + 16, 32);
  Put16(record + 18, std::uint16_t(samplesPerBlock));
  Put16(record + 20, 7);
  std::memcpy(record + 22, kCoefficients, sizeof kCoefficients);
  return AVI20::WaveFormatEx(record, sizeof record);
}

Content::Content(const Layout& layout) : _Layout(layout), _Block(layout.blockBytes) {
  const std::size_t largest = std::max(layout.frameBytes, layout.blockBytes);
  _Pool.resize(2 * largest + 4096);
  std::uint64_t x = 0x243F6A8885A308D3ull;
  for (std::uint8_t& byte : _Pool) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    byte = std::uint8_t(x >> 32);
  }
}

std::uint64_t Content::Offset(std::uint64_t i, std::uint32_t size) const {
  return (i * 2654435761u) % (_Pool.size() - size);
}

const std::uint8_t* Content::VideoFrame(std::uint64_t i) const {
  return _Pool.data() + Offset(i, _Layout.frameBytes);
}

const std::uint8_t* Content::AudioBlock(std::uint64_t j) {
  std::memcpy(_Block.data(), _Pool.data() + Offset(j + 7919, _Layout.blockBytes), _Block.size());
  std::fill_n(_Block.begin(), std::min<std::size_t>(kChannels, _Block.size()), 0);
  return _Block.data();
}

std::vector<Step> Interleave(const Layout& layout) {
  std::vector<Step> steps;
  steps.reserve(layout.videoFrames + layout.audioBlocks);
  // Times compared as fractions: sound block j starts at j x spb / rate,
  // video frame i is written at (i + 1) / fps.
  const std::uint64_t spb = SamplesPerBlock(layout.blockBytes);
  std::uint64_t i = 0, j = 0;
  while (i < layout.videoFrames || j < layout.audioBlocks) {
    const bool audioDue = j < layout.audioBlocks &&
                          (i == layout.videoFrames || j * spb * kFramesPerSecond <= (i + 1) * kSampleRate);
    if (audioDue) steps.push_back({false, j++});
    else steps.push_back({true, i++});
  }
  return steps;
}

}  // namespace avibench
