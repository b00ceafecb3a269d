// ffmpeg as an outside decoder and encoder of Microsoft ADPCM: it must decode
// our streams as we do, and we must decode its streams as it does.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "support/adpcm/adpcm_formats.h"
#include "support/adpcm/block_stream.h"
#include "support/adpcm/ffmpeg.h"
#include "support/adpcm/test_signals.h"
#include "support/outside_tools.h"

namespace {

using adpcm_test::BlockStream;
using adpcm_test::Format;
using adpcm_test::kFormats;
using adpcm_test::Name;
using MSADPCM::WAVEFORMATEX_ADPCM;

class FfmpegCrossCheck : public testing::Test {
 protected:
  void SetUp() override { VANTLE_REQUIRE_TOOL("ffmpeg"); }
};

TEST_F(FfmpegCrossCheck, DecodesOurStreamsAsWeDo) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(Name(f));
    const WAVEFORMATEX_ADPCM format(f.rate, f.channels);
    std::vector<int16_t> pcm = adpcm_test::MusicSignal(f.rate, f.channels, 0.8);
    const std::vector<int16_t> speech = adpcm_test::SpeechSignal(f.rate, f.channels, 0.7);
    pcm.insert(pcm.end(), speech.begin(), speech.end());
    pcm.resize(pcm.size() -
               3 * f.channels);  // ends inside a block: the flushed tail is checked too
    BlockStream stream(format);
    adpcm_test::EncodeAll(pcm, stream);
    const std::string wav = adpcm_test::TempPath(Name(f) + ".wav");
    adpcm_test::WriteAdpcmWav(wav, format, stream.Bytes());

    const std::vector<int16_t> ours = adpcm_test::DecodeAll(stream);
    ASSERT_GT(ours.size(), pcm.size());
    EXPECT_EQ(adpcm_test::FfmpegDecode(wav), ours);
  }
}

TEST_F(FfmpegCrossCheck, WeDecodeItsStreamsAsItDoes) {
  for (const Format& f : kFormats) {
    for (int blockSize :
         {1024, static_cast<int>(WAVEFORMATEX_ADPCM(f.rate, f.channels).nBlockAlign)}) {
      SCOPED_TRACE(Name(f) + ", blocks of " + std::to_string(blockSize));
      const std::string wav =
          adpcm_test::TempPath(Name(f) + "-" + std::to_string(blockSize) + ".wav");
      adpcm_test::FfmpegEncodeAdpcm(adpcm_test::MusicSignal(f.rate, f.channels, 0.9), f.rate,
                                    f.channels, blockSize, wav);
      const adpcm_test::WavFile file = adpcm_test::ReadWav(wav);
      const WAVEFORMATEX_ADPCM format = adpcm_test::AdpcmFormatOf(file);
      ASSERT_EQ(format.wFormatTag, 2);
      ASSERT_EQ(format.nBlockAlign, blockSize);
      BlockStream stream(format);
      stream.MutableBytes() = file.data;
      EXPECT_EQ(adpcm_test::DecodeAll(stream), adpcm_test::FfmpegDecode(wav));
    }
  }
}

// Blocks no encoder writes: every predictor that both decoders compute alike
// (0 to 2), any header values, any codes, and long runs of code 8 that drive
// the step size to its cap.
TEST_F(FfmpegCrossCheck, DamagedBlocksDecodeAlike) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    const WAVEFORMATEX_ADPCM format(22050, channels);
    adpcm_test::Random rng(77 + channels);
    std::vector<uint8_t> blocks;
    for (int b = 0; b < 40; ++b) {
      std::vector<uint8_t> block(format.nBlockAlign);
      for (uint8_t& byte : block) byte = static_cast<uint8_t>(rng.Next());
      for (int c = 0; c < channels; ++c) block[c] = static_cast<uint8_t>(rng.Below(3));
      const size_t codes = 7 * channels;
      if (b % 2) {
        const size_t run = codes + rng.Below(static_cast<uint32_t>(block.size() - codes));
        std::fill(block.begin() + run,
                  block.begin() + std::min(block.size(), run + 40 + rng.Below(200)), 0x88);
      }
      blocks.insert(blocks.end(), block.begin(), block.end());
    }
    BlockStream stream(format);
    stream.MutableBytes() = blocks;
    const std::string wav = adpcm_test::TempPath(std::to_string(channels) + ".wav");
    adpcm_test::WriteAdpcmWav(wav, format, blocks);
    EXPECT_EQ(adpcm_test::DecodeAll(stream), adpcm_test::FfmpegDecode(wav));
  }
}

// Coding quality against ffmpeg's own adpcm_ms encoder at the same block size.
// The two choose codes alike and differ in each block's initial step size
// (ours from the block's first samples, ffmpeg's carried over from the block
// before), which moves the figures by a few tenths of a dB either way.
TEST_F(FfmpegCrossCheck, SignalToNoiseAtLeastFfmpegsEncoder) {
  struct Signal {
    std::string name;
    std::vector<int16_t> pcm;
    Format format;
  };
  std::vector<Signal> signals;
  for (const Format& f : {Format{44100, 2}, Format{22050, 1}, Format{8000, 1}}) {
    signals.push_back({"music " + Name(f), adpcm_test::MusicSignal(f.rate, f.channels, 3.0), f});
    signals.push_back(
        {"synthetic speech " + Name(f), adpcm_test::SpeechSignal(f.rate, f.channels, 3.0), f});
    if (adpcm_test::FfmpegHasFilter("flite")) {
      signals.push_back({"flite speech " + Name(f),
                         adpcm_test::FfmpegSpeech(
                             "The quick brown fox jumps over the lazy dog. Recording the screen "
                             "with sound, then playing it back.",
                             f.rate, f.channels),
                         f});
    }
  }
  for (const Signal& s : signals) {
    const WAVEFORMATEX_ADPCM format(s.format.rate, s.format.channels);
    BlockStream ours(format);
    adpcm_test::EncodeAll(s.pcm, ours);
    const double ourSnr = adpcm_test::SnrDb(s.pcm, adpcm_test::DecodeAll(ours));

    const std::string wav = adpcm_test::TempPath("snr.wav");
    adpcm_test::FfmpegEncodeAdpcm(s.pcm, s.format.rate, s.format.channels, format.nBlockAlign, wav);
    const double theirSnr = adpcm_test::SnrDb(s.pcm, adpcm_test::FfmpegDecode(wav));
    std::printf("%-28s ours %6.2f dB, ffmpeg %6.2f dB\n", s.name.c_str(), ourSnr, theirSnr);
    EXPECT_GE(ourSnr, theirSnr - 0.5) << s.name;
  }
}

}  // namespace
