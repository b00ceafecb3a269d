/*
 * Writes a 40 x 24 GIF of four flat scenes in SetUp and checks it with ffprobe and ffmpeg as
 * independent readers: image count, each image's duration, the comment tag, endless looping and
 * every decoded pixel. Frames two and three are identical, so the count of four shows a repeated
 * frame still becomes an image of its own.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "GIFMaker/Writer.h"
#include "gif_test_support.h"
#include "support/outside_tools.h"
#include "support/temp_dir.h"

namespace {

using GifTest::FlatScene;
using GifTest::Picture;
using GifTest::Rgb;

// Runs a program and returns what it printed on standard output.
std::string Output(const std::vector<std::string>& argv) {
  // A non-zero exit fails the expectation, naming the program and its standard error, but the
  // output is still returned.
  const vantle_test::CommandResult run = vantle_test::RunCommand(argv);
  EXPECT_EQ(run.exit_code, 0) << argv[0] << ": " << run.err;
  return run.out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// FFmpeg's GIF reader is an independent decoder: it must see the same images,
// delays, endless loop and pictures.
class OutsideReader : public ::testing::Test {
 protected:
  void SetUp() override {
    VANTLE_REQUIRE_TOOL("ffprobe");
    VANTLE_REQUIRE_TOOL("ffmpeg");
    GIFMaker::Writer writer(path.c_str(), 40, 24, 4, 15);
    // Without dithering each flat colour becomes exactly its cell's middle, which
    // FfmpegDecodesThePictures expects.
    writer.SetUseDithering(false);
    for (const Picture& frame : frames)
      ASSERT_TRUE(writer.WriteFrame(frame.Data(), frame.Stride()));
    writer.Finalize();
    ASSERT_FALSE(writer.WasError());
  }

  vantle_test::TempDir dir{"gifmaker-test"};
  std::string path = dir.File("out.gif");
  const std::vector<Picture> frames = {FlatScene(2), FlatScene(20), FlatScene(20),
                                       FlatScene(20, Rgb{0, 200, 0})};
};

TEST_F(OutsideReader, FfprobeSeesTheImagesDelaysAndComment) {
  const std::vector<std::string> lines =
      Lines(Output({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                    "stream=nb_read_frames:frame=pkt_duration_time:format_tags=comment", "-of",
                    "default=noprint_wrappers=1", path}));
  // One duration in seconds per image comes first, then the image count and the comment.
  EXPECT_EQ(lines,
            (std::vector<std::string>{"pkt_duration_time=0.060000", "pkt_duration_time=0.070000",
                                      "pkt_duration_time=0.070000", "pkt_duration_time=0.060000",
                                      "nb_read_frames=4", "TAG:comment=Created by Quorvanta"}));
}

TEST_F(OutsideReader, FfprobeLoopsForever) {
  // Honouring the looping block, 20 packets can be read from 4 images.
  const std::string packets =
      Output({"ffprobe", "-v", "error", "-ignore_loop", "0", "-read_intervals", "%+#20",
              "-show_entries", "packet=pts", "-of", "csv=p=0", path});
  EXPECT_EQ(Lines(packets).size(), 20u);
}

TEST_F(OutsideReader, FfmpegDecodesThePictures) {
  // Passthrough keeps one output picture per GIF image and rgb24 gives 3 bytes a pixel, hence 4 *
  // 40 * 24 * 3 bytes in all.
  const std::string rgb = Output({"ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough",
                                  "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  ASSERT_EQ(rgb.size(), frames.size() * 40 * 24 * 3);
  for (size_t i = 0; i < frames.size(); ++i)
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 40; ++x) {
        const unsigned char* p =
            reinterpret_cast<const unsigned char*>(&rgb[((i * 24 + y) * 40 + x) * 3]);
        ASSERT_EQ((Rgb{p[0], p[1], p[2]}), GifTest::CellColor(frames[i].ColorAt(x, y)))
            << "frame " << i << " at " << x << "," << y;
      }
}

}  // namespace
