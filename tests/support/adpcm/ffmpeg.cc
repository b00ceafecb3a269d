/*
 * Runs ffmpeg through the shared command runner and moves audio between it and the tests, as raw
 * 16-bit samples or hand-built RIFF WAVE files in per-test temporary paths. Any ffmpeg run that
 * exits nonzero records a gtest failure and yields empty output, so callers get empty samples
 * instead of stopping.
 */
#include "support/adpcm/ffmpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/outside_tools.h"
#include "support/temp_dir.h"

namespace adpcm_test {

namespace {

// Runs ffmpeg with these arguments; its standard output, or nothing (and a
// test failure) when it fails.
std::string Ffmpeg(std::vector<std::string> args) {
  // The program name goes first so that args becomes a full argument vector.
  args.insert(args.begin(), "ffmpeg");
  const vantle_test::CommandResult run = vantle_test::RunCommand(args);
  if (run.exit_code != 0) {
    ADD_FAILURE() << "ffmpeg failed (exit code " << run.exit_code << "): " << run.err;
    return {};
  }
  return run.out;
}

std::vector<int16_t> AsSamples(const std::string& bytes) {
  // An odd trailing byte is dropped; the rest is copied as host-order int16 values.
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

void Put32(std::ofstream& out, uint32_t v) {
  // Least significant byte first, as RIFF sizes are little-endian.
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  out.write(b, 4);
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t pos) {
  // The top byte is cast to unsigned before its shift, so that moving it into bit 31 stays in
  // unsigned range.
  return b[pos] | b[pos + 1] << 8 | b[pos + 2] << 16 | static_cast<uint32_t>(b[pos + 3]) << 24;
}

}  // namespace

bool FfmpegHasFilter(const std::string& name) {
  std::istringstream filters(Ffmpeg({"-hide_banner", "-filters"}));
  // Each line: flags, the name, the pads, a description.
  for (std::string line; std::getline(filters, line);) {
    std::istringstream words(line);
    std::string flags, word;
    // The name is the second whitespace-separated word, after the flags column.
    if (words >> flags >> word && word == name) return true;
  }
  return false;
}

std::string TempPath(const std::string& name) {
  // Made once, on the first call, and shared by every test in the process.
  static const vantle_test::TempDir dir("msadpcm-test");
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  return dir.File((test ? std::string(test->name()) + "-" : std::string()) + name);
}

void WriteWav(const std::string& path, const void* format, size_t formatSize, uint32_t frames,
              const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  // RIFF chunks are padded to an even length, so 18 stays 18 and 19 becomes 20.
  const uint32_t fmtPadded = (formatSize + 1) & ~size_t{1};
  out.write("RIFF", 4);
  // Counts everything after this field: the WAVE tag, the fmt header and padded body, the 12-byte
  // fact chunk, and the data header and padded data; a 50-byte format with 1000 data bytes gives
  // 4+8+50+12+8+1000 = 1082.
  Put32(out, static_cast<uint32_t>(4 + 8 + fmtPadded + 12 + 8 + data.size() + (data.size() & 1)));
  out.write("WAVEfmt ", 8);
  Put32(out, static_cast<uint32_t>(formatSize));
  out.write(static_cast<const char*>(format), formatSize);
  if (formatSize & 1) out.put(0);
  out.write("fact", 4);
  Put32(out, 4);
  Put32(out, frames);
  out.write("data", 4);
  Put32(out, static_cast<uint32_t>(data.size()));
  out.write(reinterpret_cast<const char*>(data.data()), data.size());
  if (data.size() & 1) out.put(0);
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

void WriteAdpcmWav(const std::string& path, const MSADPCM::WAVEFORMATEX_ADPCM& format,
                   const std::vector<uint8_t>& blocks) {
  // Only whole blocks count: 2600 bytes at nBlockAlign 256 with 500 samples per block give 10
  // blocks, 5000 frames.
  const uint32_t frames =
      static_cast<uint32_t>(blocks.size() / format.nBlockAlign * format.wSamplesPerBlock);
  WriteWav(path, &format, sizeof format, frames, blocks);
}

WavFile ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  WavFile wav;
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    ADD_FAILURE() << "not a WAV file: " << path;
    return wav;
  }
  // Walks chunks while an 8-byte header fits; a size running past the end is clipped to the file,
  // an odd size skips its pad byte, and a repeated chunk replaces the earlier one.
  for (size_t pos = 12; pos + 8 <= file.size();) {
    const uint32_t size = Get32(file, pos + 4);
    const size_t begin = pos + 8;
    const size_t end = std::min(file.size(), begin + size);
    if (std::memcmp(file.data() + pos, "fmt ", 4) == 0)
      wav.format.assign(file.begin() + begin, file.begin() + end);
    if (std::memcmp(file.data() + pos, "data", 4) == 0)
      wav.data.assign(file.begin() + begin, file.begin() + end);
    pos = begin + size + (size & 1);
  }
  return wav;
}

MSADPCM::WAVEFORMATEX_ADPCM AdpcmFormatOf(const WavFile& wav) {
  MSADPCM::WAVEFORMATEX_ADPCM format;
  std::memcpy(&format, wav.format.data(), std::min(wav.format.size(), sizeof format));
  return format;
}

std::vector<int16_t> FfmpegDecode(const std::string& path) {
  return AsSamples(Ffmpeg({"-v", "error", "-i", path, "-f", "s16le", "-acodec", "pcm_s16le", "-"}));
}

void FfmpegEncodeAdpcm(const std::vector<int16_t>& pcm, int rate, int channels, int blockSize,
                       const std::string& wavPath) {
  // ffmpeg reads the samples from a raw side file, told their rate and channel count on its
  // command line.
  const std::string raw = wavPath + ".raw";
  {
    std::ofstream out(raw, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
  }
  Ffmpeg({"-v", "error", "-y", "-f", "s16le", "-ar", std::to_string(rate), "-ac",
          std::to_string(channels), "-i", raw, "-c:a", "adpcm_ms", "-block_size",
          std::to_string(blockSize), wavPath});
}

std::vector<int16_t> FfmpegSpeech(const std::string& text, int rate, int channels) {
  // The text is placed between single quotes inside the lavfi source option.
  return AsSamples(
      Ffmpeg({"-v", "error", "-f", "lavfi", "-i", "flite=text='" + text + "'", "-ar",
              std::to_string(rate), "-ac", std::to_string(channels), "-f", "s16le", "-"}));
}

}  // namespace adpcm_test
