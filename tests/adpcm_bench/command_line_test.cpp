// adpcm_bench's command line: both verbs, the shape of their JSON line, and
// clear refusals of input it cannot take.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>

#include "AVI20/Types.h"
#include "AdpcmAvi.h"
#include "sound_files.h"
#include "support/outside_tools.h"

namespace {

using adpcmbench::PcmSound;
using namespace adpcmbench_test;

// The program's exit code (-1 when a signal ended it) and its output.
vantle_test::CommandResult Bench(std::vector<std::string> arguments) {
  // The program path goes in front so that RunCommand gets it as the first argument, before the
  // verb.
  arguments.insert(arguments.begin(), ADPCM_BENCH_PROGRAM);
  return vantle_test::RunCommand(arguments);
}

// {"samples": N, "x_realtime": X, "snr_db": S or null}, one line.
const std::regex kResultLine(
    R"(\{"samples": (\d+), "x_realtime": (\d+\.\d), "snr_db": (-?\d+\.\d\d|null)\}\n)");

TEST(CommandLine, EncodeAndDecodePrintOneJsonLine) {
  const Format f{22050, 2};
  const PcmSound input = KnownSignal(f, 1.0);
  const std::string wav = TempPath("in.wav"), avi = TempPath("out.avi"),
                    back = TempPath("back.wav");
  WritePcmWav(wav, input);

  const vantle_test::CommandResult encode = Bench({"encode", wav, avi});
  ASSERT_EQ(encode.exit_code, 0) << encode.err;
  std::smatch m;
  // regex_match must match the whole output, so a second line or any extra text fails the test.
  ASSERT_TRUE(std::regex_match(encode.out, m, kResultLine)) << encode.out;
  EXPECT_EQ(std::stoull(m[1]), input.Frames());
  EXPECT_GT(std::stod(m[2]), 0.0);
  // Encode measures its SNR against its own decoding, so it must print a number here, never null.
  ASSERT_NE(m[3], "null");
  PcmSound decoded;
  std::string error;
  ASSERT_TRUE(adpcmbench::ReadAdpcmAvi(avi, decoded, error)) << error;
  // The tolerance of 0.005 is half the 0.01 step of the two printed decimals, so a correctly
  // rounded value always passes.
  EXPECT_NEAR(std::stod(m[3]), adpcm_test::SnrDb(input.samples, decoded.samples), 0.005);

  const vantle_test::CommandResult decode = Bench({"decode", avi, back});
  ASSERT_EQ(decode.exit_code, 0) << decode.err;
  ASSERT_TRUE(std::regex_match(decode.out, m, kResultLine)) << decode.out;
  // Decoding yields whole blocks, so the count is rounded up to a multiple of 1012; for example
  // 2000 frames give (2000 + 1011) / 1012 = 2 blocks, or 2024 frames.
  const uint64_t blocks = (input.Frames() + 1011) / 1012;
  EXPECT_EQ(std::stoull(m[1]), blocks * 1012);
  // Decode has no original to compare against, so it prints null instead of an SNR.
  EXPECT_EQ(m[3], "null");

  // The WAV holds what the library decodes, in a plain 16-bit PCM format.
  const adpcm_test::WavFile file = adpcm_test::ReadWav(back);
  AVI20::WAVEFORMATEX format;
  ASSERT_GE(file.format.size(), 16u);
  // Only the first 16 bytes are copied, the fields from wFormatTag to wBitsPerSample, so cbSize is
  // never read.
  std::memcpy(&format, file.format.data(), 16);
  EXPECT_EQ(format.wFormatTag, 1);
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.nSamplesPerSec, 22050u);
  // 22050 frames per second times 4 bytes per stereo 16-bit frame gives 88200.
  EXPECT_EQ(format.nAvgBytesPerSec, 88200u);
  EXPECT_EQ(format.nBlockAlign, 4);
  EXPECT_EQ(format.wBitsPerSample, 16);
  // Each 16-bit sample takes two bytes, and the bytes must equal the library's own decoding
  // exactly.
  ASSERT_EQ(file.data.size(), decoded.samples.size() * 2);
  EXPECT_EQ(std::memcmp(file.data.data(), decoded.samples.data(), file.data.size()), 0);
}

TEST(CommandLine, RefusesWhatItCannotReadWithAReason) {
  // The bytes only fill the data chunk; their values play no part in the refusals.
  const std::vector<uint8_t> someBytes(4000, 0x21);
  const std::string r48 = TempPath("48000.wav"), u8 = TempPath("8bit.wav"),
                    c3 = TempPath("3ch.wav");
  const std::string text = TempPath("text.wav"), avi = TempPath("good.avi"),
                    cut = TempPath("cut.avi");
  WritePcmWav(r48, 48000, 1, 16, someBytes);
  WritePcmWav(u8, 8000, 1, 8, someBytes);
  WritePcmWav(c3, 8000, 3, 16, someBytes);
  std::ofstream(text) << "not a sound file\n";
  std::string error;
  ASSERT_TRUE(adpcmbench::WriteAdpcmAvi(avi, KnownSignal({8000, 1}, 1.0), error)) << error;
  std::ifstream whole(avi, std::ios::binary);
  std::vector<char> head(40000);
  whole.read(head.data(), std::streamsize(head.size()));
  // gcount is what was actually read, so the cut file holds at most the first 40000 bytes of the
  // AVI.
  std::ofstream(cut, std::ios::binary).write(head.data(), whole.gcount());

  const std::string out = TempPath("out");
  // Status 1 is for input the program cannot read or output it cannot create; status 2 is for a
  // wrong command line, such as an unknown verb or a missing path.
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string reason;
  } const cases[] = {
      {{"encode", r48, out}, 1, "unsupported sample rate 48000"},
      {{"encode", u8, out}, 1, "8-bit samples; only 16-bit PCM"},
      {{"encode", c3, out}, 1, "unsupported channel count 3"},
      {{"encode", text, out}, 1, "is not a RIFF WAVE file"},
      {{"encode", TempPath("missing.wav"), out}, 1, "cannot open"},
      {{"decode", r48, out}, 1, "no sound stream"},
      {{"decode", cut, out}, 1, "cut short"},
      {{"decode", avi, TempPath("no-such-dir") + "/out.wav"}, 1, "cannot create"},
      {{"play", avi, out}, 2, "usage: adpcm_bench"},
      {{"encode", avi}, 2, "usage: adpcm_bench"},
  };
  for (const Case& c : cases) {
    // Several cases share a verb, so the trace also names the first argument to tell them apart.
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    const vantle_test::CommandResult run = Bench(c.arguments);
    EXPECT_EQ(run.exit_code, c.status);
    // A refused run prints no JSON line, not even a partial one.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
}

}  // namespace
