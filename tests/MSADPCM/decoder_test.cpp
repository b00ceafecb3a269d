/*
 * Checks the MS ADPCM decoder's random-access reads against a whole, sequential decode of the same
 * stream. Each test first encodes a generated signal into an in-memory block stream and decodes
 * all of it as a reference. It then calls Decoder::ReadPCM at chosen or seeded random byte offsets
 * and compares the bytes it returns. A counting stream subclass records how many blocks the
 * decoder fetches, so the tests can see which block it holds. Other tests check round-trip
 * fidelity and the 16-bit PCM format the decoder reports.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "MSADPCM/Decoder.h"
#include "support/adpcm/block_stream.h"
#include "support/adpcm/test_signals.h"

namespace {

using adpcm_test::BlockStream;
using MSADPCM::Decoder;
using MSADPCM::WAVEFORMATEX_ADPCM;

// Counts the blocks the decoder fetches.
class CountingStream : public BlockStream {
 public:
  using BlockStream::BlockStream;
  // Counts each fetch, then forwards it; fetches is mutable because GetBlock is const.
  int GetBlock(uint64_t index, void* dst) const override {
    ++fetches;
    return BlockStream::GetBlock(index, dst);
  }
  mutable int fetches = 0;
};

// Views the samples as raw bytes in the machine's own byte order, two per sample, so they compare
// directly with what ReadPCM writes.
std::vector<uint8_t> AsBytes(const std::vector<int16_t>& pcm) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pcm.data());
  return std::vector<uint8_t>(p, p + pcm.size() * 2);
}

TEST(DecoderBounds, ReadPCMAtTheEdges) {
  const WAVEFORMATEX_ADPCM format(22050, 1);  // 2024 PCM bytes a block
  CountingStream stream(format);
  // The duration is 4.5 blocks of 1012 samples; encoding pads the half block at the end, so the
  // decode below holds 5 whole blocks, 5 x 2024 = 10120 bytes.
  adpcm_test::EncodeAll(adpcm_test::MusicSignal(22050, 1, 4.5 * 1012 / 22050.0), stream);
  const std::vector<uint8_t> whole = AsBytes(adpcm_test::DecodeAll(stream));
  const int64_t total = static_cast<int64_t>(whole.size());
  ASSERT_EQ(total, 5 * 2024);

  // In the kMax - 5 cases, offset plus length passes the int64 range for length 10, and both cases
  // must return 0.
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t offset;
    int length;
    int expected;
  } const cases[] = {
      {0, 2024, 2024},   // block 0 alone
      {2000, 100, 100},  // 24 bytes of block 0, 76 of block 1
      {2001, 100, 100},  // an odd offset starts inside a sample
      {3 * 2024 + 7, 3000, 3000},
      {0, static_cast<int>(total) + 1000, static_cast<int>(total)},
      {total - 10, 100, 10},  // up to the end
      {total, 100, 0},        // already past it
      {total + 12345, 10, 0},
      {kMax - 5, 4, 0},   // blocks far past the end
      {kMax - 5, 10, 0},  // an end beyond the largest offset
      {0, 0, 0},
      {0, -5, 0},
      {-2, 10, 0},
  };
  Decoder decoder(&stream);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", length " << c.length);
    // Sixteen guard bytes of 0xA5 sit past the requested length, and max keeps a negative length
    // from giving a negative size.
    std::vector<uint8_t> dst(std::max(c.length, 0) + 16, 0xA5);
    ASSERT_EQ(decoder.ReadPCM(dst.data(), c.offset, c.length), c.expected);
    if (c.expected > 0) {
      EXPECT_TRUE(std::equal(dst.begin(), dst.begin() + c.expected, whole.begin() + c.offset));
    }
    // Every byte from the returned count onward must still hold the 0xA5 fill, so no read writes
    // past what it reports.
    EXPECT_EQ(std::count(dst.begin() + c.expected, dst.end(), 0xA5),
              static_cast<long>(dst.size()) - c.expected);
  }
}

// At 44100 Hz stereo a block decodes to 2036 x 2 x 2 = 8144 bytes, so the first three reads lie in
// block 0 and need one fetch. Byte 8144 starts block 1, and going back to offset 0 fetches block 0
// again.
TEST(Decoder, ReadsInsideTheHeldBlockFetchNothing) {
  const WAVEFORMATEX_ADPCM format(44100, 2);
  CountingStream stream(format);
  adpcm_test::EncodeAll(adpcm_test::MusicSignal(44100, 2, 0.2), stream);
  Decoder decoder(&stream);
  uint8_t dst[8144];
  decoder.ReadPCM(dst, 0, 100);
  decoder.ReadPCM(dst, 100, 8000);
  decoder.ReadPCM(dst, 8143, 1);
  EXPECT_EQ(stream.fetches, 1);
  decoder.ReadPCM(dst, 8144, 1);
  decoder.ReadPCM(dst, 0, 1);
  EXPECT_EQ(stream.fetches, 3);
}

// Input of 6.5 blocks pads to 7. Lengths reach up to three blocks, so reads cross block boundaries
// and get clipped at the end, as the min in expected shows.
TEST(Decoder, RandomReadsMatchTheSequentialDecode) {
  for (int rate : {8000, 11025, 22050, 44100}) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels");
      const WAVEFORMATEX_ADPCM format(rate, channels);
      BlockStream stream(format);
      adpcm_test::EncodeAll(
          adpcm_test::MusicSignal(rate, channels, 6.5 * format.wSamplesPerBlock / rate), stream);
      const std::vector<uint8_t> whole = AsBytes(adpcm_test::DecodeAll(stream));
      ASSERT_EQ(whole.size(), 7u * MSADPCM::PCMBytesPerBlock(format));

      Decoder decoder(&stream);
      adpcm_test::Random rng(rate * channels);
      std::vector<uint8_t> dst(whole.size());
      for (int i = 0; i < 200; ++i) {
        const int64_t offset = rng.Below(static_cast<uint32_t>(whole.size()));
        const int length = static_cast<int>(rng.Below(3 * MSADPCM::PCMBytesPerBlock(format)));
        const int expected = static_cast<int>(std::min<int64_t>(length, whole.size() - offset));
        ASSERT_EQ(decoder.ReadPCM(dst.data(), offset, length), expected) << "offset " << offset;
        ASSERT_TRUE(std::equal(dst.begin(), dst.begin() + expected, whole.begin() + offset))
            << "offset " << offset;
      }
    }
  }
}

// Every block restarts from its two header samples, which are the input's
// own; the rest follows the input (how closely is compared with another
// encoder in the ffmpeg cross-check; this catches gross faults such as
// swapped nibbles or channels).
TEST(Decoder, RoundTripOfMusicAndSpeech) {
  struct Signal {
    const char* name;
    std::vector<int16_t> (*make)(int, int, double, uint64_t);
    double minSnrDb;
  } const signals[] = {{"music", adpcm_test::MusicSignal, 12.0},
                       {"speech", adpcm_test::SpeechSignal, 10.0}};
  for (const Signal& signal : signals) {
    for (int rate : {8000, 11025, 22050, 44100}) {
      for (int channels : {1, 2}) {
        SCOPED_TRACE(testing::Message()
                     << signal.name << ", " << rate << " Hz, " << channels << " channels");
        const WAVEFORMATEX_ADPCM format(rate, channels);
        const std::vector<int16_t> pcm = signal.make(rate, channels, 1.0, 7);
        BlockStream stream(format);
        adpcm_test::EncodeAll(pcm, stream);
        const std::vector<int16_t> decoded = adpcm_test::DecodeAll(stream);

        const size_t frames = pcm.size() / channels;
        const size_t spb = format.wSamplesPerBlock;
        // Decoded length is frames rounded up to whole blocks: 1100 frames at 500 a block give
        // (1100 + 499) / 500 = 3 blocks, 1500 frames per channel.
        ASSERT_EQ(decoded.size(), (frames + spb - 1) / spb * spb * channels);
        for (size_t f = 0; f < frames; f += spb) {
          // The first two frames of each block are stored as they are in its header, so every
          // channel must match the input exactly there.
          for (size_t k = f * channels; k < (f + 2) * channels; ++k)
            ASSERT_EQ(decoded[k], pcm[k]) << "sample " << k;
        }
        EXPECT_GT(adpcm_test::SnrDb(pcm, decoded), signal.minSnrDb);
      }
    }
  }
}

// Block align is channels x 2 bytes and bytes per second is rate x block align, e.g. 44100 x 4 =
// 176400; tag 1 is uncompressed PCM.
TEST(Decoder, DecodedWaveFormatIs16BitPCM) {
  struct Case {
    int rate, channels, blockAlign, avgBytesPerSec;
  } const cases[] = {{44100, 2, 4, 176400}, {8000, 1, 2, 16000}, {22050, 2, 4, 88200}};
  for (const Case& c : cases) {
    BlockStream stream(WAVEFORMATEX_ADPCM(c.rate, c.channels));
    const MSADPCM::WAVEFORMATEX f = Decoder(&stream).DecodedWaveFormat();
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, c.channels);
    EXPECT_EQ(f.nSamplesPerSec, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(f.nBlockAlign, c.blockAlign);
    EXPECT_EQ(f.nAvgBytesPerSec, static_cast<uint32_t>(c.avgBytesPerSec));
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.cbSize, 0);
  }
}

}  // namespace
