// record_bench's JSON line tells how much sound was handed to the recorder
// and how much the recording holds, the second read back from the file, so a
// recorder that loses sound shows it; with --every N the pictures take every
// N-th slot. The file is checked with ffmpeg as an outside reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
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

// The chunks of the file's video stream, as ffprobe counts them; -1 when
// it cannot.
int VideoChunks(const std::string& avi) {
  const vantle_test::CommandResult run =
      vantle_test::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                               "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", avi});
  return run.exit_code == 0 ? std::atoi(run.out.c_str()) : -1;
}

TEST(RecordBench, ReportsTheSoundSentAndTheSoundTheFileHolds) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  VANTLE_REQUIRE_TOOL("ffprobe");
  vantle_test::TempDir dir("record-bench-test");
  // Half a second of pictures, each different.
  const int frames = kFps / 2;
  std::vector<uint8_t> pixels(size_t(frames) * kWidth * kHeight * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + i / 2048 * 31);
  const std::string input = dir.WriteFile("frames.rgba", pixels.data(), pixels.size());

  // The tone goes in 1024-frame buffers while they fit in the pictures'
  // time: with --every 2 the pictures take twice the slots.
  auto sent = [&](int every) {
    return double(frames * every * 44100 / kFps / 1024 * 1024) / 44100;
  };
  // An ADPCM block of 44100 Hz stereo holds 2036 frames; the last one is
  // padded with silence.
  const double block = 2036.0 / 44100;
  struct Case {
    bool audio;
    int every;
    double sent;
  } const cases[] = {{true, 1, sent(1)}, {false, 1, 0.0}, {true, 2, sent(2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.audio ? "--audio" : "no sound") + ", a picture every " +
                 std::to_string(c.every) + " slots");
    const std::string output =
        dir.File(std::string(c.audio ? "sound" : "silent") + std::to_string(c.every) + ".avi");
    std::vector<std::string> command = {
        RECORD_BENCH_PROGRAM,    "--width", std::to_string(kWidth), "--height",
        std::to_string(kHeight), "--fps",   std::to_string(kFps)};
    if (c.audio) command.push_back("--audio");
    if (c.every != 1) command.insert(command.end(), {"--every", std::to_string(c.every)});
    command.insert(command.end(), {input, output});
    const vantle_test::CommandResult run = vantle_test::RunCommand(command);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.out, m, kLine)) << run.out;
    EXPECT_EQ(std::stoi(m[1]), frames);
    // Picture k in slot k * every, the slots between filled.
    EXPECT_EQ(VideoChunks(output), (frames - 1) * c.every + 1);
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
