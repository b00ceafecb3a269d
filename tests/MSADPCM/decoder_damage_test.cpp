#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "MSADPCM/Decoder.h"
#include "support/adpcm/test_signals.h"

namespace {

using MSADPCM::Decoder;
using MSADPCM::WAVEFORMATEX_ADPCM;

// Serves blocks of any length and any format, as a damaged or foreign file
// would deliver them.
class DamagedStream : public MSADPCM::IDecoderInfoProvider {
 public:
  WAVEFORMATEX_ADPCM format;
  std::vector<std::vector<uint8_t>> blocks;
  std::optional<int> pcmBytesPerBlock;  // unset: worked out from the format
  int overclaim = 0;                    // added to every count returned

  int NumPCMBytesPerBlock() const override {
    return pcmBytesPerBlock ? *pcmBytesPerBlock : MSADPCM::PCMBytesPerBlock(format);
  }
  int GetBlock(uint64_t index, void* dst) const override {
    if (index >= blocks.size()) return overclaim;
    const std::vector<uint8_t>& b = blocks[index];
    const size_t n = std::min<size_t>(b.size(), format.nBlockAlign);
    if (n) std::memcpy(dst, b.data(), n);
    return static_cast<int>(n) + overclaim;
  }
  uint64_t TotalBytes() const override { return 0; }
  WAVEFORMATEX_ADPCM SourceWaveFormat() const override { return format; }
};

std::vector<uint8_t> Block(std::vector<uint8_t> header, size_t size, uint8_t fill = 0x12) {
  header.resize(std::max(size, header.size()), fill);
  header.resize(size);
  return header;
}

const std::vector<uint8_t> kMonoHeader = {0, 16, 0, 1, 0, 2, 0};
const std::vector<uint8_t> kStereoHeader = {0, 0, 16, 0, 16, 0, 1, 0, 1, 0, 2, 0, 2, 0};

TEST(DecoderDamage, ShortAndInvalidBlocksEndTheRead) {
  struct Case {
    const char* name;
    int rate, channels;
    std::vector<std::vector<uint8_t>> blocks;
    int64_t offset;
    int expected;
  } const cases[] = {
      {"mono block of 7 bytes: its two header samples",
       8000,
       1,
       {Block(kMonoHeader, 256), Block(kMonoHeader, 7)},
       0,
       1004},
      {"mono block of 6 bytes: nothing",
       8000,
       1,
       {Block(kMonoHeader, 256), Block(kMonoHeader, 6)},
       0,
       1000},
      {"short mono block: as many samples as it carries",
       8000,
       1,
       {Block(kMonoHeader, 100), Block(kMonoHeader, 256)},
       0,
       376},
      {"read starting past a short block's samples",
       8000,
       1,
       {Block(kMonoHeader, 256), Block(kMonoHeader, 7)},
       1010,
       0},
      {"stereo block of 14 bytes", 8000, 2, {Block(kStereoHeader, 14)}, 0, 8},
      {"stereo block of 13 bytes", 8000, 2, {Block(kStereoHeader, 13)}, 0, 0},
      {"left predictor 7", 8000, 2, {Block(kStereoHeader, 512), Block({7, 0}, 512)}, 0, 2000},
      {"right predictor 200", 8000, 2, {Block(kStereoHeader, 512), Block({0, 200}, 512)}, 0, 2000},
      {"mono predictor 255", 8000, 1, {Block({255}, 256), Block(kMonoHeader, 256)}, 0, 0},
      {"a good block after a bad one",
       8000,
       1,
       {Block({255}, 256), Block(kMonoHeader, 256)},
       1000,
       1000},
      {"empty block", 8000, 1, {{}, Block(kMonoHeader, 256)}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DamagedStream stream;
    stream.format = WAVEFORMATEX_ADPCM(c.rate, c.channels);
    stream.blocks = c.blocks;
    Decoder decoder(&stream);
    std::vector<uint8_t> dst(5000);
    EXPECT_EQ(decoder.ReadPCM(dst.data(), c.offset, static_cast<int>(dst.size())), c.expected);
  }
}

// Formats that leave no room for samples, and providers that report a block
// size of zero or less or more bytes than a block holds, read nothing or
// only what the blocks carry: the bytes that do come are those of the honest
// decode of the blocks, never samples decoded from beyond a block.
TEST(DecoderDamage, UnusableFormatsAndProvidersReadNothing) {
  struct Case {
    const char* name;
    int channels, blockAlign;
    std::optional<int> pcmBytesPerBlock;
    int overclaim;
    int expected;
  } const cases[] = {
      {"no channels", 0, 512, {}, 0, 0},
      {"block size 0", 1, 0, {}, 0, 0},
      {"mono block of 6 bytes", 1, 6, {}, 0, 0},
      {"stereo block of 12 bytes", 2, 12, {}, 0, 0},
      {"provider reports 0 bytes a block", 1, 256, 0, 0, 0},
      {"provider reports a negative size", 2, 512, -1000, 0, 0},
      {"provider claims more bytes than a block", 1, 256, {}, 1000, 2000},
      {"provider claims a negative count", 1, 256, {}, -300, 0},
      // Offset 1000 is then placed in block 100, which is not there.
      {"provider reports a smaller block size", 1, 256, 10, 0, 1000},
  };
  // Two mono blocks that differ, decoded by an honest provider.
  const std::vector<std::vector<uint8_t>> blocks = {Block(kMonoHeader, 256),
                                                    Block(kMonoHeader, 256, 0x9C)};
  DamagedStream honest;
  honest.format.nChannels = 1;
  honest.format.nBlockAlign = 256;
  honest.blocks = blocks;
  std::vector<uint8_t> decoded(2000);
  ASSERT_EQ(Decoder(&honest).ReadPCM(decoded.data(), 0, 2000), 2000);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DamagedStream stream;
    stream.format.nChannels = static_cast<uint16_t>(c.channels);
    stream.format.nBlockAlign = static_cast<uint16_t>(c.blockAlign);
    stream.blocks = blocks;
    stream.pcmBytesPerBlock = c.pcmBytesPerBlock;
    stream.overclaim = c.overclaim;
    Decoder decoder(&stream);
    std::vector<uint8_t> dst(2000);
    const int n = decoder.ReadPCM(dst.data(), 0, static_cast<int>(dst.size()));
    ASSERT_EQ(n, c.expected);
    EXPECT_TRUE(std::equal(dst.begin(), dst.begin() + n, decoded.begin()));
  }
}

// Random formats, block contents, block lengths and reads: every read stays
// inside its buffer and returns a count within its length.
TEST(DecoderDamage, RandomBlocksAndReadsStayInBounds) {
  adpcm_test::Random rng(2024);
  for (int round = 0; round < 300; ++round) {
    DamagedStream stream;
    stream.format.nChannels = static_cast<uint16_t>(rng.Below(4));
    stream.format.nBlockAlign =
        static_cast<uint16_t>(rng.Below(4) == 0 ? rng.Below(40) : rng.Below(2100));
    stream.format.nSamplesPerSec = static_cast<uint32_t>(rng.Next());
    if (rng.Below(4) == 0) stream.pcmBytesPerBlock = static_cast<int>(rng.Below(5000)) - 100;
    const int numBlocks = static_cast<int>(rng.Below(6));
    for (int b = 0; b < numBlocks; ++b) {
      std::vector<uint8_t> block(rng.Below(4) == 0 ? rng.Below(stream.format.nBlockAlign + 1)
                                                   : stream.format.nBlockAlign);
      for (uint8_t& byte : block)
        byte = static_cast<uint8_t>(rng.Below(3) == 0 ? 0x88 : rng.Next());
      for (size_t i = 0; i < block.size() && i < 2; ++i) {
        if (rng.Below(5) != 0)
          block[i] = static_cast<uint8_t>(rng.Below(7));  // mostly valid predictors
      }
      stream.blocks.push_back(block);
    }
    Decoder decoder(&stream);
    decoder.DecodedWaveFormat();
    for (int read = 0; read < 20; ++read) {
      const int length = static_cast<int>(rng.Below(12000)) - 100;
      int64_t offset = static_cast<int64_t>(rng.Below(20000)) - 50;
      if (rng.Below(10) == 0) offset = std::numeric_limits<int64_t>::max() - rng.Below(20000);
      // The read gets exactly `length` bytes (or none) of heap memory, so any
      // write past it is caught by the address sanitizer.
      std::vector<uint8_t> dst(std::max(length, 0));
      const int n = decoder.ReadPCM(dst.data(), offset, length);
      ASSERT_GE(n, 0);
      ASSERT_LE(n, std::max(length, 0));
    }
  }
}

}  // namespace
