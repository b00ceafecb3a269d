/*
 * Checks how the MS ADPCM encoder cuts incoming PCM bytes into blocks and what it writes in each
 * block. Input arrives through Encode in any byte counts, and each whole block goes to the block
 * stream given at construction as soon as it fills. Flush completes a partial block with silence
 * and writes it; destroying the encoder drops whatever is still pending. The tests count blocks,
 * compare the bytes that different input splits produce, and read header fields and code nibbles
 * straight from the block bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MSADPCM/Encoder.h"
#include "support/adpcm/block_stream.h"
#include "support/adpcm/test_signals.h"

namespace {

using adpcm_test::BlockStream;
using MSADPCM::Encoder;
using MSADPCM::WAVEFORMATEX_ADPCM;

// Little-endian 16-bit value at pos, the byte order of the block header fields.
int16_t Int16At(const std::vector<uint8_t>& b, size_t pos) {
  return static_cast<int16_t>(b[pos] | b[pos + 1] << 8);
}

TEST(Encoder, EmitsABlockForEveryFullBlockOfBytes) {
  struct Case {
    int rate, channels;
    std::vector<int> calls;  // bytes per Encode call
    bool flush;
    int expectedBlocks;
  } const cases[] = {
      {44100, 2, {8144}, false, 1},        {44100, 2, {8143}, false, 0},
      {44100, 2, {8143, 1}, false, 1},     {44100, 2, {20360}, false, 2},  // 2.5 blocks
      {44100, 2, {20360}, true, 3},        {44100, 2, {}, true, 0},
      {44100, 2, {8144}, true, 1},                                         // nothing left to flush
      {44100, 2, {3 * 8144 + 2}, true, 4}, {8000, 1, {999, 1}, false, 1},  // 500 samples a block
      {8000, 1, {1, 1, 997}, true, 1},
  };
  for (const Case& c : cases) {
    const WAVEFORMATEX_ADPCM format(c.rate, c.channels);
    BlockStream stream(format);
    Encoder encoder(format, &stream);
    // The 64 KB buffer covers the largest case, 3 x 8144 + 2 = 24434 bytes; only the counts matter
    // here, not the fill value.
    const std::vector<uint8_t> pcm(64 * 1024, 0x55);
    for (int bytes : c.calls) encoder.Encode(pcm.data(), bytes);
    if (c.flush) encoder.Flush();
    SCOPED_TRACE(testing::Message()
                 << c.rate << " Hz, " << c.channels << " channels, " << c.calls.size() << " calls");
    EXPECT_EQ(stream.Blocks(), c.expectedBlocks);
    // Every block written is exactly nBlockAlign bytes, padded or not.
    EXPECT_EQ(stream.Bytes().size(), static_cast<size_t>(c.expectedBlocks) * format.nBlockAlign);
  }
}

TEST(Encoder, HowTheInputIsSplitDoesNotChangeTheBlocks) {
  for (int rate : {8000, 11025, 22050, 44100}) {
    for (int channels : {1, 2}) {
      const WAVEFORMATEX_ADPCM format(rate, channels);
      const std::vector<int16_t> pcm =
          adpcm_test::MusicSignal(rate, channels, 3.3 * format.wSamplesPerBlock / rate);
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
      const int size = static_cast<int>(pcm.size() * 2);

      BlockStream whole(format);
      adpcm_test::EncodeAll(pcm, whole);

      BlockStream pieces(format);
      Encoder encoder(format, &pieces);
      adpcm_test::Random rng(rate + channels);
      // Pieces have random sizes below 3000 bytes that need not be even, so a sample can be split
      // across Encode calls; the output must still match the one-shot encode byte for byte.
      for (int pos = 0; pos < size;) {
        const int n = std::min(size - pos, static_cast<int>(rng.Below(3000)));
        encoder.Encode(bytes + pos, n);
        pos += n;
      }
      encoder.Flush();
      // 3.3 blocks of input become 4 blocks once Flush completes the last.
      EXPECT_EQ(whole.Blocks(), 4);
      EXPECT_EQ(pieces.Bytes(), whole.Bytes()) << rate << " Hz, " << channels << " channels";
    }
  }
}

TEST(Encoder, FlushCompletesTheBlockWithSilence) {
  const WAVEFORMATEX_ADPCM format(22050, 2);
  std::vector<int16_t> pcm =
      adpcm_test::MusicSignal(22050, 2, 1.5 * format.wSamplesPerBlock / 22050.0);
  BlockStream flushed(format);
  adpcm_test::EncodeAll(pcm, flushed);

  // Pads the 1.5 blocks with zeros up to 2 blocks of frames x 2 channels. Encoding that without
  // Flush must equal the flushed encode, which makes the padding zero-valued samples.
  pcm.resize(2 * format.wSamplesPerBlock * 2, 0);
  BlockStream padded(format);
  Encoder encoder(format, &padded);
  encoder.Encode(pcm.data(), static_cast<int>(pcm.size() * 2));
  ASSERT_EQ(padded.Blocks(), 2);
  EXPECT_EQ(flushed.Bytes(), padded.Bytes());
}

// An 8000 Hz mono block is 256 bytes: a 7-byte header (predictor byte, iDelta, sample1, sample2)
// and 249 code bytes. Those bytes hold 498 nibbles, which with the two header samples make 500.
// Codes are packed high nibble first as signed 4-bit values, so 0xD3 is -3 then 3.
TEST(Encoder, MonoBlockHeaderAndCodes) {
  const WAVEFORMATEX_ADPCM format(8000, 1);
  struct Case {
    const char* name;
    std::vector<int16_t> start;  // then the last sample repeats to the end of the block
    int iDelta;
    std::vector<uint8_t> firstCodeBytes;
  } const cases[] = {
      {"constant", {1234}, 16, {0x00, 0x00, 0x00}},
      {"0, 1000, ...", {0, 1000, 0, 1000, 0, 1000}, 333, {0xD3, 0xD4}},  // -3, 3, -3, 4
      {"full scale", {32767, -32768, 32767, -32768, 32767, -32768}, 5000, {}},
      {"quiet", {0, 20, 0, 20, 0, 20}, 16, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The block opens with start and then repeats its last value to the end.
    std::vector<int16_t> pcm(format.wSamplesPerBlock, c.start.back());
    std::copy(c.start.begin(), c.start.end(), pcm.begin());
    BlockStream stream(format);
    adpcm_test::EncodeAll(pcm, stream);
    const std::vector<uint8_t>& b = stream.Bytes();
    ASSERT_EQ(b.size(), 256u);
    EXPECT_EQ(b[0], 0);  // predictor: the previous sample
    EXPECT_EQ(Int16At(b, 1), c.iDelta);
    EXPECT_EQ(Int16At(b, 3), pcm[1]);  // sample1 is the block's second sample
    EXPECT_EQ(Int16At(b, 5), pcm[0]);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 7, b.begin() + 7 + c.firstCodeBytes.size()),
              c.firstCodeBytes);
    if (c.start.size() == 1) {
      // A constant input needs no correction, so all 249 code bytes are zero.
      EXPECT_EQ(std::vector<uint8_t>(b.begin() + 7, b.end()), std::vector<uint8_t>(249, 0));
    }
  }
}

// An 11025 Hz stereo block is 512 bytes. Its header has one predictor byte per channel, then each
// int16 field as a left, right pair. Codes therefore begin at byte 14, with the left nibble high.
TEST(Encoder, StereoBlockHeaderInterleavesTheChannels) {
  const WAVEFORMATEX_ADPCM format(11025, 2);
  // Left alternates 0, 1000; right is constant.
  std::vector<int16_t> pcm;
  for (int f = 0; f < format.wSamplesPerBlock; ++f) {
    // Left is 1000 on odd frames below 6 and 0 otherwise, the same opening as the mono 0, 1000
    // case.
    pcm.push_back(f < 6 && f % 2 ? 1000 : 0);
    pcm.push_back(-2000);
  }
  BlockStream stream(format);
  adpcm_test::EncodeAll(pcm, stream);
  const std::vector<uint8_t>& b = stream.Bytes();
  ASSERT_EQ(b.size(), 512u);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 0);
  const int expectedHeader[] = {333,   16, 1000,
                                -2000, 0,  -2000};  // iDeltas, sample1s, sample2s; left first
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(Int16At(b, 2 + 2 * i), expectedHeader[i]) << "header value " << i;
  EXPECT_EQ(b[14] >> 4, 13);  // left: 0 after 1000 is -3 steps of 333
  EXPECT_EQ(b[14] & 15, 0);   // right: no change
}

// The recorder may be torn down mid-recording, and a writer may have no
// observer: neither loses more than the samples that can no longer be written.
TEST(Encoder, DropsPendingSamplesWhenDestroyedAndWorksWithoutObserver) {
  const WAVEFORMATEX_ADPCM format(44100, 2);
  const std::vector<int16_t> pcm = adpcm_test::MusicSignal(44100, 2, 0.1);
  {
    // With no stream, Encode and Flush are still accepted, even Encode after Flush.
    Encoder encoder(format, nullptr);
    encoder.Encode(pcm.data(), static_cast<int>(pcm.size() * 2));
    encoder.Flush();
    encoder.Encode(pcm.data(), 1001);
  }
  BlockStream stream(format);
  {
    Encoder encoder(format, &stream);
    // 8144 + 5000 bytes fill one block and leave 5000 pending; leaving the scope must not write
    // them, so the stream ends with one block.
    encoder.Encode(pcm.data(), 8144 + 5000);
  }
  EXPECT_EQ(stream.Blocks(), 1);
}

// A default format is all zero, so the channel assertion fires; with nBlockAlign 8 the channels
// pass and the PCMBytesPerBlock check fires instead.
TEST(EncoderDeathTest, RefusesFormatsWithoutRoomForItsBlocks) {
  WAVEFORMATEX_ADPCM none;
  EXPECT_DEATH(Encoder(none, nullptr), "_NumChannels == 1 \\|\\| _NumChannels == 2");
  WAVEFORMATEX_ADPCM tiny(8000, 1);
  tiny.nBlockAlign = 8;  // 4 samples a block; the initial step needs 6
  EXPECT_DEATH(Encoder(tiny, nullptr), "PCMBytesPerBlock");
}

}  // namespace
