// MS ADPCM in AVI as a recording writes it and the player reads it: the
// file keeps every block the encoder made, ffmpeg decodes it as we do, and
// damaged files fail with a reason instead of a crash.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "AVI20/Read/Reader.h"
#include "AdpcmAvi.h"
#include "sound_files.h"
#include "support/adpcm/block_stream.h"
#include "support/outside_tools.h"

namespace {

using adpcmbench::PcmSound;
using namespace adpcmbench_test;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// What the encoder alone makes of the sound, decoded from memory.
std::vector<int16_t> EncodedAndDecoded(const PcmSound& sound) {
  adpcm_test::BlockStream stream(MSADPCM::WAVEFORMATEX_ADPCM(sound.sampleRate, sound.channels));
  adpcm_test::EncodeAll(sound.samples, stream);
  return adpcm_test::DecodeAll(stream);
}

// Writes the known signal of format `f` into an AVI file and reads it back.
void WriteAndReadBack(const Format& f, const std::string& avi, PcmSound& input, PcmSound& ours) {
  input = KnownSignal(f, 1.5);
  std::string error;
  ASSERT_TRUE(adpcmbench::WriteAdpcmAvi(avi, input, error)) << error;
  ASSERT_TRUE(adpcmbench::ReadAdpcmAvi(avi, ours, error)) << error;
}

TEST(AdpcmAvi, TheFileKeepsEveryBlockTheEncoderMade) {
  for (const Format& f : adpcm_test::kFormats) {
    SCOPED_TRACE(Name(f));
    PcmSound input, ours;
    ASSERT_NO_FATAL_FAILURE(WriteAndReadBack(f, TempPath(Name(f) + ".avi"), input, ours));
    EXPECT_EQ(ours.sampleRate, f.rate);
    EXPECT_EQ(ours.channels, f.channels);
    EXPECT_EQ(ours.samples, EncodedAndDecoded(input));
  }
}

// ffmpeg decodes every packet (one block) whole, the silence that completes
// the last one included, so today both decodes have the same length. Another
// reader could trim that silence by the stream's duration; that costs less
// than one block and is allowed, but every sample both have must agree.
TEST(AdpcmAvi, FfmpegDecodesOurFilesAsWeDo) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  for (const Format& f : adpcm_test::kFormats) {
    SCOPED_TRACE(Name(f));
    const std::string avi = TempPath(Name(f) + ".avi");
    PcmSound input, ours;
    ASSERT_NO_FATAL_FAILURE(WriteAndReadBack(f, avi, input, ours));

    const std::vector<int16_t> theirs = adpcm_test::FfmpegDecode(avi);
    const size_t common = std::min(theirs.size(), ours.samples.size());
    const size_t blockSamples =
        size_t(MSADPCM::PCMBytesPerBlock(MSADPCM::WAVEFORMATEX_ADPCM(f.rate, f.channels)) / 2);
    EXPECT_LT(std::max(theirs.size(), ours.samples.size()) - common, blockSamples);
    EXPECT_GE(common, input.samples.size());
    const auto differ =
        std::mismatch(theirs.begin(), theirs.begin() + long(common), ours.samples.begin()).first;
    EXPECT_EQ(size_t(differ - theirs.begin()), common) << "first sample that differs";
  }
}

class DamagedAvi : public testing::Test {
 protected:
  void SetUp() override {
    _Input = KnownSignal({22050, 2}, 1.0);
    std::string error;
    ASSERT_TRUE(adpcmbench::WriteAdpcmAvi(TempPath("good.avi"), _Input, error)) << error;
    _Good = ReadFile(TempPath("good.avi"));
    _Decoded = EncodedAndDecoded(_Input);
  }

  // Reads a changed copy; a failure must say why, a success must give all of
  // the sound.
  bool Read(const std::vector<uint8_t>& file, std::string& error) {
    WriteFile(TempPath("damaged.avi"), file);
    PcmSound sound;
    error.clear();
    const bool ok = adpcmbench::ReadAdpcmAvi(TempPath("damaged.avi"), sound, error);
    if (!ok) {
      EXPECT_FALSE(error.empty());
    } else {
      EXPECT_EQ(sound.samples, _Decoded);
    }
    return ok;
  }

  // Position of the sound stream's 'strf' data (after its 'auds' header)
  // and of a block's chunk data.
  uint64_t FormatPos() const {
    const auto find = [this](auto from, const char* id) {
      return std::search(from, _Good.end(), id, id + 4);
    };
    return uint64_t(find(find(_Good.begin(), "auds"), "strf") - _Good.begin()) + 8;
  }
  uint64_t BlockPos(unsigned block) const {
    std::ifstream in(TempPath("good.avi"), std::ios::binary);
    AVI20::Read::Stream stream(in);
    AVI20::Read::Reader reader(stream);
    return reader.FirstAudioStreamReader().FrameStreamPos(block);
  }

  PcmSound _Input;
  std::vector<uint8_t> _Good;
  std::vector<int16_t> _Decoded;
};

// A cut file whose index still lists every block, as when only the old-style
// index at the end is lost, reads whole; any other cut fails.
TEST_F(DamagedAvi, CutFilesFailUnlessEveryBlockIsThere) {
  std::string error;
  ASSERT_TRUE(Read(_Good, error)) << error;
  const uint64_t lastBlock =
      _Decoded.size() * 2 / MSADPCM::PCMBytesPerBlock(MSADPCM::WAVEFORMATEX_ADPCM(22050, 2)) - 1;
  const uint64_t soundEnd = BlockPos(unsigned(lastBlock)) + 1024;
  ASSERT_LT(soundEnd, _Good.size());
  for (uint64_t size = 0; size < _Good.size(); size += 1000) {
    SCOPED_TRACE("cut at " + std::to_string(size));
    EXPECT_EQ(Read({_Good.begin(), _Good.begin() + long(size)}, error), size >= soundEnd) << error;
  }
}

TEST_F(DamagedAvi, UnusableFormatsAndBlocksFailWithTheirReason) {
  struct Case {
    const char* name;
    size_t offset;  // from the 'strf' data, or from the data of block 3
    bool inBlock;
    std::vector<uint8_t> bytes;
    const char* reason;
  } const cases[] = {
      {"PCM format tag", 0, false, {1, 0}, "not MS ADPCM"},
      {"no channels", 2, false, {0, 0}, "channel count 0"},
      {"three channels", 2, false, {3, 0}, "channel count 3"},
      {"rate 0", 4, false, {0, 0, 0, 0}, "sample rate 0"},
      {"block align 0", 12, false, {0, 0}, "no room for samples"},
      {"block align 13 in stereo", 12, false, {13, 0}, "no room for samples"},
      {"predictor 7 in block 3", 0, true, {7}, "block 3 of"},
      {"right predictor 200 in block 3", 1, true, {200}, "block 3 of"},
  };
  const uint64_t formatPos = FormatPos(), blockPos = BlockPos(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = _Good;
    std::copy(c.bytes.begin(), c.bytes.end(),
              file.begin() + long((c.inBlock ? blockPos : formatPos) + c.offset));
    std::string error;
    EXPECT_FALSE(Read(file, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
