/*
 * Tests for JYV2Video and JYV2VideoDecoder. They check that a fetch picks its decode start from
 * the frame held or from the keyframe before it. They check that any order of fetches gives the
 * pictures of one in-order decode, and that kept pictures bound how much a far fetch decodes. They
 * also cover the choice of sound reader by format, files that are not recordings, and stored frame
 * sizes the buffer cannot hold. Each test writes its own recordings through the fixture's Write.
 * LoggingReader wraps the real video reader so a test can see which chunks were read and can
 * dictate the keyframe answers.
 */
#include "jyv2_video.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "msadpcm_stream_reader.h"
#include "recording_writer.h"
#include "support/temp_dir.h"

namespace {

using player_test::Picture;
using player_test::RecordingPlan;
using player_test::VideoPlan;

// A stream reader over a real one that logs the chunks read and can be told
// where the keyframes are.
class LoggingReader : public AVI20::Read::MediaStreamReader {
 public:
  // Copies the real reader, so every call not overridden here answers as the recorded stream does;
  // only frame reads and keyframe queries are intercepted.
  explicit LoggingReader(const AVI20::Read::MediaStreamReader& real)
      : AVI20::Read::MediaStreamReader(real) {}

  // Logs the chunk index before delegating, so a test can compare the exact decode path with an
  // expected list.
  bool ReadFrameData(unsigned int i, unsigned char* dst) const override {
    read.push_back(static_cast<int>(i));
    return AVI20::Read::MediaStreamReader::ReadFrameData(i, dst);
  }
  // Counts every query. A target listed in keyframes gets the mapped frame instead of the stream's
  // answer, which lets one recording stand in for any keyframe layout.
  unsigned int KeyframeAtOrBefore(unsigned int i) const override {
    ++keyframeQueries;
    auto found = keyframes.find(static_cast<int>(i));
    return found != keyframes.end() ? static_cast<unsigned int>(found->second)
                                    : AVI20::Read::MediaStreamReader::KeyframeAtOrBefore(i);
  }

  // Mutable because the overrides are const; tests clear it before the fetch they measure.
  mutable std::vector<int> read;
  std::map<int, int> keyframes;  // target -> the keyframe to report
  mutable int keyframeQueries = 0;
};

// Inclusive at both ends: Range(4, 7) gives 4, 5, 6, 7, and from > to gives an empty list.
std::vector<int> Range(int from, int to) {
  std::vector<int> frames;
  for (int i = from; i <= to; ++i) frames.push_back(i);
  return frames;
}

// Luma PSNR between a decoded B, G, R, A picture and an R, G, B, A one.
double Psnr(const Bitmap32& bgra, const std::vector<uint8_t>& rgba) {
  double sum = 0;
  for (int y = 0; y < bgra.height(); ++y) {
    for (int x = 0; x < bgra.width(); ++x) {
      const uint8_t* d = bgra.pixels() + y * bgra.stride() + 4 * x;
      const uint8_t* o = &rgba[(static_cast<size_t>(y) * bgra.width() + x) * 4];
      // BT.601 luma weights. d is B, G, R, so d[2] is red, while o is R, G, B, so o[0] is red.
      const double diff = (0.299 * d[2] + 0.587 * d[1] + 0.114 * d[0]) -
                          (0.299 * o[0] + 0.587 * o[1] + 0.114 * o[2]);
      sum += diff * diff;
    }
  }
  const double mse = sum / (double(bgra.width()) * bgra.height());
  // Identical pictures give mse 0, and 99 dB is returned instead of dividing by zero.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

bool SamePixels(const Bitmap32& a, const Bitmap32& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y) {
    // Only the 4 * width visible bytes of each row are compared, so different strides or row
    // padding do not count.
    if (std::memcmp(a.pixels() + y * a.stride(), b.pixels() + y * b.stride(), 4 * a.width()))
      return false;
  }
  return true;
}

class JYV2VideoTest : public ::testing::Test {
 protected:
  std::string Write(const RecordingPlan& plan) {
    // files_ gives each call a fresh name (clip0.avi, clip1.avi, ...), so recordings in one test
    // never overwrite each other.
    const std::string path = dir_.File("clip" + std::to_string(files_++) + ".avi");
    EXPECT_TRUE(player_test::WriteRecording(path, plan));
    return path;
  }

  vantle_test::TempDir dir_{"player-jyv2"};
  int files_ = 0;
};

TEST_F(JYV2VideoTest, FetchDecodesOnFromTheFrameHeldOrFromTheKeyframeBefore) {
  JYV2Video video(Write({Picture(48, 24, 20, 10, 0), std::nullopt}));
  ASSERT_TRUE(video.has_container());
  struct Case {
    const char* what;
    int held;  // -1: a new buffer
    int keyframe;
    int target;
    std::vector<int> decoded;
  };
  // held is fetched first, unless it is -1; then keyframe is what the reader reports for target,
  // and decoded lists the chunks the second fetch must read. An empty list means nothing is read.
  const Case cases[] = {
      {"the frame held", 5, 0, 5, {}},
      {"the frame after it", 5, 0, 6, {6}},
      {"forward, keyframe before the frame held", 5, 0, 10, Range(5, 10)},
      {"forward, keyframe after the frame held", 5, 8, 10, {8, 9, 10}},
      {"backward", 5, 0, 3, Range(0, 3)},
      {"a new buffer, frame 0", -1, 0, 0, {0}},
      {"a new buffer, frame 7", -1, 4, 7, Range(4, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoggingReader reader(*video.video_reader());
    JYV2VideoDecoder decoder(reader);
    VideoBuffer buffer(decoder.frame_size());
    if (c.held >= 0) decoder.Fetch(c.held, buffer);
    // With held -1 nothing was fetched, so the buffer's index must still be -1.
    ASSERT_EQ(buffer._FrameIndex, c.held);
    reader.read.clear();
    reader.keyframeQueries = 0;
    // Set only after the held fetch, so the mapping affects just the fetch under test.
    reader.keyframes[c.target] = c.keyframe;
    decoder.Fetch(c.target, buffer);
    EXPECT_EQ(reader.read, c.decoded);
    EXPECT_EQ(buffer._FrameIndex, c.target);
    const bool next = c.target == c.held || c.target == c.held + 1;
    // Staying on the held frame or stepping to the next one must not consult the keyframe index at
    // all.
    EXPECT_EQ(reader.keyframeQueries, next ? 0 : 1) << "the keyframe is asked for only on a jump";
    // DecodeStartFrame must agree with the reads: the first chunk read, or target + 1 when nothing
    // needed decoding (e.g. held 5, target 5 gives 6).
    EXPECT_EQ(decoder.DecodeStartFrame(c.target, c.held),
              c.decoded.empty() ? c.target + 1 : c.decoded.front());
  }
}

TEST_F(JYV2VideoTest, AnyOrderOfFetchesGivesThePicturesOfAPlainDecode) {
  VideoPlan plan = Picture(48, 24, 24, 10, 6);
  // Frames listed in plan.unchanged are among the later targets, so fetches landing on or passing
  // through them are checked too.
  plan.unchanged = {3, 4, 13};
  JYV2Video video(Write({plan, std::nullopt}));
  ASSERT_NE(video.decoder(), nullptr);
  ASSERT_NE(video.video_buffer(), nullptr);
  EXPECT_EQ(video.decoder()->frame_size(), pp::Size(48, 24));
  EXPECT_EQ(video.video_buffer()->_FrameIndex, -1);

  // Every frame decoded in order once, as the reference.
  std::vector<std::unique_ptr<Bitmap32>> plain;
  {
    // A separate decoder and buffer over the same reader, so building the reference leaves video's
    // own decoder untouched.
    JYV2VideoDecoder decoder(*video.video_reader());
    VideoBuffer buffer(decoder.frame_size());
    for (int k = 0; k < plan.frames; ++k) {
      decoder.Fetch(k, buffer);
      plain.push_back(std::make_unique<Bitmap32>(pp::Size()));
      *plain.back() = buffer;
      EXPECT_GE(Psnr(buffer, player_test::TestPicture(48, 24, player_test::PictureIndex(plan, k))),
                40.0)
          << "frame " << k;
    }
  }
  // Mixes far forward and backward jumps, single steps (12, 13, 14) and returns to earlier frames.
  for (int target : {17, 4, 5, 23, 0, 12, 13, 14, 3, 22, 6}) {
    video.decoder()->Fetch(target, *video.video_buffer());
    EXPECT_EQ(video.video_buffer()->_FrameIndex, target);
    EXPECT_TRUE(SamePixels(*video.video_buffer(), *plain[target])) << "frame " << target;
  }
}

TEST_F(JYV2VideoTest, FarFromAKeyframeAFetchStartsFromAPictureKeptOnTheWay) {
  JYV2Video video(Write({Picture(48, 24, 40, 10, 0), std::nullopt}));  // one keyframe, at 0
  LoggingReader reader(*video.video_reader());
  unsigned int largest = 0, all = 0;
  for (unsigned int k = 0; k < 40; ++k) {
    // largest bounds the one frame that may cross the spacing; all gives the average chunk size.
    largest = std::max(largest, reader.FrameSize(k));
    all += reader.FrameSize(k);
  }
  // A picture is kept every five frames' worth of coded bytes or so.
  const size_t spacing = 5 * size_t{all} / 40;
  // The second argument sets the coded-byte spacing at which the decoder keeps pictures along the
  // way.
  JYV2VideoDecoder decoder(reader, spacing);
  VideoBuffer buffer(decoder.frame_size());
  std::vector<std::unique_ptr<Bitmap32>> plain;
  for (int k = 0; k < 40; ++k) {
    // This in-order pass both builds the reference pictures and lets the decoder keep its
    // pictures.
    decoder.Fetch(k, buffer);
    plain.push_back(std::make_unique<Bitmap32>(pp::Size()));
    *plain.back() = buffer;
  }
  // Any frame, reached from anywhere, is the frame of the plain decode, and
  // reaching it decodes no more than the spacing's worth of frames (and the
  // frame that crosses it) after a kept picture, or the frames from the
  // keyframe before the first kept picture. Rows outside the bands marked
  // changed are those of the picture before, also when the fetch started
  // from a kept picture: the player copies only the bands marked.
  for (int target : {20, 35, 10, 39, 3, 24, 25, 0, 31}) {
    SCOPED_TRACE(target);
    reader.read.clear();
    Bitmap32 before;
    before = buffer;
    // Clearing first makes Changed afterwards reflect only the bands this fetch touched.
    buffer.ClearChanged();
    decoder.Fetch(target, buffer);
    EXPECT_EQ(buffer._FrameIndex, target);
    EXPECT_TRUE(SamePixels(buffer, *plain[target]));
    for (int y = 0; y < buffer.height(); ++y) {
      // Rows map to bands by integer division by kRowsPerBand.
      if (buffer.Changed(y / VideoBuffer::kRowsPerBand)) continue;
      ASSERT_EQ(0, std::memcmp(buffer.pixels() + y * buffer.stride(),
                               before.pixels() + y * before.stride(), 4 * buffer.width()))
          << "row " << y << " changed outside the bands marked";
    }
    size_t decoded = 0;
    for (int k : reader.read) decoded += reader.FrameSize(static_cast<unsigned int>(k));
    // The only keyframe is 0, so a decode from the keyframe always reads chunk 0 first.
    const bool fromKeyframe = !reader.read.empty() && reader.read.front() == 0;
    if (!fromKeyframe) {
      // The bytes decoded after a kept picture stay within the spacing plus at most one frame that
      // crosses it.
      EXPECT_LE(decoded, spacing + largest);
    }
    if (target >= 20) {
      // From frame 20 on, at least one kept picture lies between the keyframe and the target, so
      // starting over from 0 would be wrong.
      EXPECT_FALSE(fromKeyframe) << "a kept picture lies closer";
    }
  }
}

TEST_F(JYV2VideoTest, ChoosesTheSoundReaderByFormat) {
  {
    JYV2Video sound_only(Write({std::nullopt, player_test::Tone(22050, 1, 1.0)}));
    ASSERT_TRUE(sound_only.has_container());
    EXPECT_EQ(sound_only.decoder(), nullptr);
    EXPECT_EQ(sound_only.video_buffer(), nullptr);
    // Without a picture the video reader exists but is invalid, unlike a missing file, where there
    // is no reader at all.
    EXPECT_FALSE(sound_only.video_reader()->IsValid());
    ASSERT_TRUE(sound_only.audio_reader()->IsValid());
    // The default Tone is expected to be MSADPCM, which gets the decoding reader.
    EXPECT_NE(dynamic_cast<MSADPCMStreamReader*>(sound_only.audio_reader()), nullptr);
    EXPECT_NEAR(sound_only.Duration(), 1.0, 0.05);
  }
  {
    JYV2Video pcm(
        Write({Picture(48, 24, 4, 10, 0), player_test::Tone(44100, 2, 1.0, 440.0, false)}));
    ASSERT_TRUE(pcm.audio_reader()->IsValid());
    EXPECT_EQ(dynamic_cast<MSADPCMStreamReader*>(pcm.audio_reader()), nullptr);
    // Tag 1 is WAVE_FORMAT_PCM, which is read directly without the ADPCM wrapper.
    EXPECT_EQ(pcm.audio_reader()->StreamInfo()._WaveFormat._Format.wFormatTag, 1);
    EXPECT_NE(pcm.decoder(), nullptr);
  }
  {
    JYV2Video picture_only(Write({Picture(48, 24, 4, 10, 0), std::nullopt}));
    EXPECT_FALSE(picture_only.audio_reader()->IsValid());
  }
}

TEST_F(JYV2VideoTest, AFileThatIsNotARecordingOpensWithoutAContainer) {
  JYV2Video missing(dir_.File("missing.avi"));
  EXPECT_FALSE(missing.has_container());
  // Without a container both readers are null, so callers must check has_container before using
  // them.
  EXPECT_EQ(missing.video_reader(), nullptr);
  EXPECT_EQ(missing.audio_reader(), nullptr);
  EXPECT_EQ(missing.Duration(), 0.0);

  const std::string text = dir_.File("notes.avi");
  // A file with the right extension but arbitrary text must also fail to open as a container.
  std::ofstream(text) << "RIFF, but only in words; nothing here is a recording.";
  JYV2Video not_avi(text);
  EXPECT_FALSE(not_avi.has_container());
}

TEST_F(JYV2VideoTest, StoredFrameSizesTheBufferCannotHoldGiveNoPicture) {
  for (const auto& size : {std::make_pair(-48, 24), std::make_pair(48, 0),
                           std::make_pair(20000, 24), std::make_pair(48, -2147483647)}) {
    SCOPED_TRACE(testing::Message() << size.first << " x " << size.second);
    // A real stream's chunks under a header with another size.
    VideoPlan plan = Picture(48, 24, 3, 10, 0);
    const std::string path = Write({plan, std::nullopt});
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    // The 'strf' of the video stream: biSize 40, then biWidth and biHeight.
    const std::string strf("strf\x28\x00\x00\x00\x28\x00\x00\x00", 12);
    // The 12 matched bytes end where biWidth begins, so biWidth is at at + 12 and biHeight at at +
    // 16.
    const size_t at = std::string(bytes.begin(), bytes.end()).find(strf);
    ASSERT_NE(at, std::string::npos);
    // Copies the int's bytes as they lie in memory over the stored field.
    std::memcpy(&bytes[at + 12], &size.first, 4);
    std::memcpy(&bytes[at + 16], &size.second, 4);
    file.seekp(0);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();

    JYV2Video video(path);
    ASSERT_NE(video.decoder(), nullptr);
    VideoBuffer& buffer = *video.video_buffer();
    // The decoder still exists, but its buffer has no area.
    EXPECT_TRUE(buffer.width() == 0 || buffer.height() == 0);
    for (int k : {0, 2, 1}) {
      video.decoder()->Fetch(k, buffer);
      // Even with no picture, each fetch, including the backward step from 2 to 1, must still
      // record the frame it reached.
      EXPECT_EQ(buffer._FrameIndex, k);
    }
  }
}

}  // namespace
