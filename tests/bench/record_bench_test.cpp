// record_bench's JSON line tells how much sound was handed to the recorder
// and how much the recording holds, the second read back from the file, so a
// recorder that loses sound shows it. The file is checked with ffmpeg as an
// outside reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "support/outside_tools.h"
#include "support/temp_dir.h"

namespace {

constexpr int kWidth = 32, kHeight = 16, kFps = 30;

// The fields before the sound's, as outside checks read them, then the two.
const std::regex kLine(
    R"(\{"frames": (\d+), "seconds": [0-9.]+, "fps": [0-9.]+, "bytes": \d+, "thinned": \d+, )"
    R"("max_buffer_usage": [0-9.]+, "audio_sent_s": (\d+\.\d{3}), "audio_kept_s": (\d+\.\d{3})\}\n)");

// Seconds of sound ffmpeg decodes from the file's sound stream (44100 Hz
// stereo, 16 bits); -1 when it cannot.
double DecodedSeconds(const std::string& avi) {
  const vantle_test::CommandResult run = vantle_test::RunCommand(
      {"ffmpeg", "-v", "error", "-i", avi, "-map", "0:a", "-f", "s16le", "-ac", "2", "-"});
  return run.exit_code == 0 ? double(run.out.size()) / 4 / 44100 : -1;
}

TEST(RecordBench, ReportsTheSoundSentAndTheSoundTheFileHolds) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  vantle_test::TempDir dir("record-bench-test");
  // Half a second of pictures, each different.
  const int frames = kFps / 2;
  std::vector<uint8_t> pixels(size_t(frames) * kWidth * kHeight * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + i / 2048 * 31);
  const std::string input = dir.WriteFile("frames.rgba", pixels.data(), pixels.size());

  // The tone goes in 1024-frame buffers while they fit in the pictures' time.
  const double sent = double(frames * 44100 / kFps / 1024 * 1024) / 44100;
  // An ADPCM block of 44100 Hz stereo holds 2036 frames; the last one is
  // padded with silence.
  const double block = 2036.0 / 44100;
  struct Case {
    bool audio;
    double sent;
  } const cases[] = {{true, sent}, {false, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.audio ? "--audio" : "no sound");
    const std::string output = dir.File(c.audio ? "sound.avi" : "silent.avi");
    std::vector<std::string> command = {
        RECORD_BENCH_PROGRAM,    "--width", std::to_string(kWidth), "--height",
        std::to_string(kHeight), "--fps",   std::to_string(kFps)};
    if (c.audio) command.push_back("--audio");
    command.insert(command.end(), {input, output});
    const vantle_test::CommandResult run = vantle_test::RunCommand(command);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.out, m, kLine)) << run.out;
    EXPECT_EQ(std::stoi(m[1]), frames);
    EXPECT_NEAR(std::stod(m[2]), c.sent, 0.0005);
    const double kept = std::stod(m[3]);
    if (!c.audio) {
      EXPECT_EQ(kept, 0.0);
      continue;
    }
    // What the file holds, as an outside reader decodes it: whole blocks.
    EXPECT_NEAR(kept, DecodedSeconds(output), 0.002);
    // A short recording loses none of its sound; more than the sound sent
    // is only the padding of the last block.
    EXPECT_GE(kept, c.sent - 0.0005);
    EXPECT_LT(kept, c.sent + block);
  }
}

}  // namespace
