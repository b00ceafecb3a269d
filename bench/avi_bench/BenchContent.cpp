/*
 * Produces the benchmark's chunk bytes and their write order: the MS ADPCM format for a chosen
 * block size, one pool of pseudo-random bytes from which each video frame and sound block is a
 * slice picked by its index, and the interleaved list of steps. VideoFrame points into the pool.
 * AudioBlock copies into one reused buffer, so its pointer holds only until the next AudioBlock
 * call.
 */
#include "BenchContent.h"

#include <algorithm>
#include <cstring>

#include "MSADPCM/WAVEFORMATEX_MSADPCM.h"

namespace avibench {

// Example: 2048 bytes gives 2 × 2048 / 2 − 12 = 2036 samples. blockBytes must exceed 12, or the
// unsigned result wraps.
std::uint32_t SamplesPerBlock(std::uint32_t blockBytes) { return 2 * blockBytes / kChannels - 12; }

AVI20::WaveFormatEx AdpcmFormat(std::uint32_t blockBytes) {
  MSADPCM::WAVEFORMATEX_ADPCM format(kSampleRate, kChannels);
  if (blockBytes != format.nBlockAlign) {  // a block size of the command line's choosing
    format.nBlockAlign = std::uint16_t(blockBytes);
    format.wSamplesPerBlock = std::uint16_t(SamplesPerBlock(blockBytes));
    format.nAvgBytesPerSec =
        std::uint32_t(std::uint64_t(blockBytes) * kSampleRate / format.wSamplesPerBlock);
  }
  return AVI20::WaveFormatEx(&format, sizeof format);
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
  // Keeps each slice inside the pool. A pool of 204096 bytes and a frame of 100000 give offsets
  // below 104096; for example, i = 1 gives 91857.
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
    // The times are cross-multiplied to avoid division. With 2036 samples, block 1 (61080) comes
    // after video frame 0 (44100) and before frame 1 (88200). A tie goes to the sound block.
    const bool audioDue =
        j < layout.audioBlocks &&
        (i == layout.videoFrames || j * spb * kFramesPerSecond <= (i + 1) * kSampleRate);
    if (audioDue) steps.push_back({false, j++});
    else steps.push_back({true, i++});
  }
  return steps;
}

}  // namespace avibench
