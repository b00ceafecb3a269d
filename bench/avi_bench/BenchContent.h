#pragma once
// The pseudo-random chunks the AVI benchmark writes and checks, and their
// order in the file.
#include <cstdint>
#include <vector>

#include "AVI20/WaveFormatEx.h"
#include "AVI20/Write/Writer.h"

namespace avibench {

struct Layout {
  std::uint64_t videoFrames = 3000;
  std::uint32_t frameBytes = 100000;
  std::uint64_t audioBlocks = 0;  // 0 with no option: as many as the video's length asks
  std::uint32_t blockBytes = 2048;
  std::uint64_t segmentLimit = AVI20::Write::Writer::kDefaultSegmentLimit;
};

constexpr int kFramesPerSecond = 30;
constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;

// MS ADPCM, 44100 Hz stereo: the sound format of a recording, from the ADPCM
// library; for blocks of another size than its 2048 bytes, with the block
// fields worked out for that size.
AVI20::WaveFormatEx AdpcmFormat(std::uint32_t blockBytes);
std::uint32_t SamplesPerBlock(std::uint32_t blockBytes);

// Chunk contents are slices of one pool of random bytes, so making them costs
// next to nothing next to the file I/O being measured.
class Content {
 public:
  explicit Content(const Layout& layout);
  const std::uint8_t* VideoFrame(std::uint64_t i) const;
  static bool IsKeyframe(std::uint64_t i) { return i % 10 == 0; }
  // Sound blocks start with predictor index 0 for each channel, as an
  // encoder writes them, so outside decoders accept them.
  const std::uint8_t* AudioBlock(std::uint64_t j);

 private:
  std::uint64_t Offset(std::uint64_t i, std::uint32_t size) const;

  Layout _Layout;
  std::vector<std::uint8_t> _Pool;
  std::vector<std::uint8_t> _Block;
};

// The chunks in the order a recording interleaves them: each sound block when
// its first sample is due, each video frame when the next one arrives (the
// recorder holds a frame until its successor comes).
struct Step {
  bool video;
  std::uint64_t index;
};
std::vector<Step> Interleave(const Layout& layout);

}  // namespace avibench
