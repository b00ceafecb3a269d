/*
 * Writes pictures and sound with host::WritePicture and host::WriteWav into a scratch directory
 * and reads the bytes back. Each test picks the format by the extension it appends to the path. A
 * .ppm is compared byte for byte. A .png has its chunks and CRCs walked, then is decoded by ffmpeg
 * and compared pixel by pixel with the BGRA card that was written. A .wav is checked at fixed
 * header offsets.
 */
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/encodings.h"
#include "host/media_files.h"
#include "support/outside_tools.h"
#include "support/temp_dir.h"

namespace {

std::string Slurp(const std::string& path) {
  // Binary mode keeps every byte as written, and a file that cannot be opened reads as an empty
  // string.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

class MediaFilesTest : public ::testing::Test {
 protected:
  vantle_test::TempDir scratch_{"vantle-media"};
  // Built from scratch_, which is declared above it and so is constructed first.
  std::string path_ = scratch_.File("picture");
};

// A picture whose every pixel differs from its neighbours: B x, G y, R x + y.
std::vector<uint8_t> TestCard(int width, int height) {
  std::vector<uint8_t> bgra;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      bgra.insert(bgra.end(), {uint8_t(x), uint8_t(y), uint8_t(x + y), 255});
  }
  return bgra;
}

TEST_F(MediaFilesTest, PpmHoldsRgbRows) {
  path_ += ".ppm";
  const std::vector<uint8_t> bgra = {1, 2, 3, 255, 4, 5, 6, 255};
  ASSERT_TRUE(host::WritePicture(path_, 2, 1, bgra));
  // An 11-byte header plus 6 pixel bytes gives the length 17, and BGRA 1,2,3,255 is stored as RGB
  // 3,2,1 with alpha dropped.
  EXPECT_EQ(Slurp(path_), std::string("P6\n2 1\n255\n\x03\x02\x01\x06\x05\x04", 17));
}

// 200 x 120 pixels of RGB are more than one stored deflate block holds, so
// the block boundary is crossed too.
TEST_F(MediaFilesTest, PngHoldsEveryPixelForAnOutsideReader) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  path_ += ".png";
  const int width = 200, height = 120;
  ASSERT_TRUE(host::WritePicture(path_, width, height, TestCard(width, height)));
  const std::string png = Slurp(path_);
  ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // Walk the chunks and check each CRC.
  size_t at = 8;
  std::vector<std::string> types;
  // A chunk is a big-endian length, a four-byte type, its data and a CRC over type and data, 12 +
  // length bytes in all.
  while (at + 12 <= png.size()) {
    const uint32_t length = (uint8_t(png[at]) << 24) | (uint8_t(png[at + 1]) << 16) |
                            (uint8_t(png[at + 2]) << 8) | uint8_t(png[at + 3]);
    const auto* typed = reinterpret_cast<const uint8_t*>(png.data() + at + 4);
    const uint32_t stored = (uint8_t(png[at + 8 + length]) << 24) |
                            (uint8_t(png[at + 9 + length]) << 16) |
                            (uint8_t(png[at + 10 + length]) << 8) | uint8_t(png[at + 11 + length]);
    EXPECT_EQ(host::Crc32(typed, length + 4), stored);
    types.push_back(png.substr(at + 4, 4));
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size());
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

  const vantle_test::CommandResult decoded = vantle_test::RunCommand(
      {"ffmpeg", "-v", "error", "-i", path_, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
  ASSERT_EQ(decoded.out.size(), size_t(width) * height * 3);
  const std::vector<uint8_t> card = TestCard(width, height);
  int wrong = 0;
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    const auto* rgb = reinterpret_cast<const uint8_t*>(decoded.out.data()) + 3 * i;
    // The card's R, G and B sit at BGRA offsets 2, 1 and 0; at x = 199, y = 119 red is 318, which
    // wraps to 62.
    if (rgb[0] != card[4 * i + 2] || rgb[1] != card[4 * i + 1] || rgb[2] != card[4 * i]) ++wrong;
  }
  EXPECT_EQ(wrong, 0) << "pixels that differ";
}

TEST_F(MediaFilesTest, WavHeaderDescribesStereo16Bit) {
  path_ += ".wav";
  ASSERT_TRUE(host::WriteWav(path_, std::vector<uint8_t>(8, 7), 44100));
  const std::string wav = Slurp(path_);
  ASSERT_EQ(wav.size(), 44u + 8);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(uint8_t(wav[22]), 2);   // channels
  EXPECT_EQ(uint8_t(wav[34]), 16);  // bits per sample
  EXPECT_EQ(uint8_t(wav[40]), 8);   // data size
  EXPECT_FALSE(host::WriteWav("/nonexistent/dir/x.wav", {}, 44100));
}

}  // namespace
