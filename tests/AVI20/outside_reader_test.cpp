// An outside reader (ffprobe) agrees with the files the writer makes: the
// streams it lists, and every packet's size, position and keyframe flag.
// Skipped when ffprobe is not installed, except under CI, where that fails.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "AVI20/Read/Reader.h"
#include "AVI20/Write/Writer.h"
#include "avi_test_support.h"
#include "support/outside_tools.h"
#include "support/temp_dir.h"

namespace {

using namespace AVI20;
using namespace avitest;

// Each test in the fixture first needs ffprobe, through SetUp, and gets a temporary directory as a
// member that lives as long as the test object, so the written files stay in place while ffprobe
// and our reader open them.
class OutsideReader : public ::testing::Test {
 protected:
  void SetUp() override { VANTLE_REQUIRE_TOOL("ffprobe"); }
  vantle_test::TempDir _Dir{"avi20-ffprobe"};
};

TEST_F(OutsideReader, ListsOurStreamsAndEveryPacket) {
  struct Case {
    const char* name;
    std::uint64_t segmentLimit;
    int videoFrames, audioBlocks;
    int minRiffs;
  };
  // The limits force several RIFF segments; in the last case the 20 video frames run out early and
  // the remaining 100 passes write sound blocks only, so the later segments hold one stream alone.
  const Case cases[] = {
      {"single", Write::Writer::kDefaultSegmentLimit, 90, 66, 1},
      {"segments", 200000, 90, 66, 4},
      {"video ends segments early", 150000, 20, 120, 4},
  };
  for (const Case& c : cases) {
    const std::string path = _Dir.File(std::string(c.name) + ".avi");
    std::vector<Packet> written[2];  // positions come from our reader below
    {
      // The writer and its file live in this block, so the fstream is closed and its bytes are on
      // disk before ffprobe and our reader open the path.
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
      ASSERT_TRUE(file.is_open());
      Write::Stream stream(file);
      Write::Writer writer(stream);
      writer.SetSegmentLimit(c.segmentLimit);
      Write::MediaStreamWriter video = writer.AddMediaStream(320, 240, 24, FCC("jyv2"), 0, 30);
      Write::MediaStreamWriter audio = writer.AddMediaStream(AdpcmFormat44100Stereo());
      for (int i = 0, a = 0; i < c.videoFrames || a < c.audioBlocks; ++i) {
        if (a < c.audioBlocks) {
          Bytes block = RandomBytes(2048, std::uint64_t(a++));
          block[0] = block[1] = 0;  // predictor 0 on both channels
          audio.WriteFrame(block.data(), 2048, true);
          written[1].push_back({1, 2048, 0, true});
        }
        if (i < c.videoFrames) {
          // Sizes stay between 1 and 20000, so no frame is empty: for i = 21, 997 * 21 = 20937,
          // modulo 20000 gives 937, plus 1 gives 938.
          const unsigned size = unsigned(1 + 997 * i % 20000);
          video.WriteFrame(RandomBytes(size, std::uint64_t(i)).data(), size, i % 10 == 0);
          written[0].push_back({0, size, 0, i % 10 == 0});
        }
      }
      ASSERT_EQ(writer.Finalize(), Write::Status::Ok);
      // At least minRiffs segments shows the limit really split the file, so ffprobe is tried on
      // the later RIFF segments too.
      ASSERT_GE(writer.NumRIFFs(), c.minRiffs) << c.name;
    }

    const std::string streams = Ffprobe({"-show_entries",
                                         "stream=codec_type,codec_tag_string,codec_name,width,"
                                         "height,sample_rate,channels",
                                         "-of", "compact=p=0"},
                                        path);
    // The fields must sit next to each other in the printed line for the substring to match.
    EXPECT_NE(streams.find("codec_tag_string=jyv2|width=320|height=240"), std::string::npos)
        << streams;
    EXPECT_NE(streams.find("codec_name=adpcm_ms"), std::string::npos) << streams;
    EXPECT_NE(streams.find("sample_rate=44100|channels=2"), std::string::npos) << streams;

    const auto ffprobe = FfprobePackets(path);
    std::ifstream in(path, std::ios::binary);
    Read::Stream stream(in);
    Read::Reader reader(stream);
    for (int s = 0; s < 2; ++s) {
      Read::MediaStreamReader r = reader.StreamReader(s);
      std::vector<Packet>& expected = written[s];
      ASSERT_EQ(r.NumFrames(), expected.size()) << c.name;
      // The written packets carry no position of their own; each takes the position our reader
      // reports for that frame, so ffprobe's positions are checked against ours and its sizes and
      // keyframe flags against what was written.
      for (unsigned i = 0; i < r.NumFrames(); ++i) expected[i].pos = r.FrameStreamPos(i);
      EXPECT_EQ(ffprobe[std::size_t(s)], expected) << c.name << " stream " << s;
    }
  }
}

}  // namespace
