// The container and its two writers, through the file they write: streams
// and their formats, frame numbering, no-change chunks and keyframes, sound
// conversion, resampling, buffers of any length and silence, and a store
// that refuses the bytes.
#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_buffer.h"
#include "audio_writer.h"
#include "avi_writer.h"
#include "pp_stub/browser.h"
#include "recording_file.h"
#include "sdk_util/scoped_ref.h"
#include "support/module_clock.h"
#include "support/outside_tools.h"
#include "support/temp_dir.h"
#include "video_frame.h"
#include "write_failure.h"

namespace {

using recording_test::ReadRecording;
using recording_test::RecordingFile;
using recording_test::SoundFrames;
using vantle_test::ModuleClockScope;
using vantle_test::SettableClock;

constexpr unsigned int kJyv2 = 'j' | ('y' << 8) | ('v' << 16) | ('2' << 24);

EncodingParameters VideoSession(const std::string& path, int fps, int keyframeRate,
                                int compression = 2) {
  EncodingParameters p;
  p.fileName = path;
  VideoTrackParameters v;
  v.width = 32;
  v.height = 16;
  v.fps = fps;
  v.keyframeRate = keyframeRate;
  v.compressionSetting = compression;
  p.video.push_back(v);
  return p;
}

AudioTrackParameters Sound(int input_rate, int output_rate, int channels) {
  AudioTrackParameters a;
  a.bitDepth = 16;
  a.channelCount = channels;
  a.inputSampleRate = input_rate;
  a.outputSampleRate = output_rate;
  return a;
}

// A session of sound alone, written to `path`.
EncodingParameters SoundSession(const std::string& path, int input_rate, int output_rate,
                                int channels) {
  EncodingParameters p;
  p.fileName = path;
  p.audio.push_back(Sound(input_rate, output_rate, channels));
  return p;
}

sdk_util::ScopedRef<VideoFrame> Frame(double timestamp, int width = 32, int height = 16) {
  pp::VarArrayBuffer pixels(uint32_t(width) * height * 4);
  uint8_t* p = static_cast<uint8_t*>(pixels.Map());
  for (uint32_t i = 0; i < pixels.ByteLength(); ++i) p[i] = uint8_t(i * 7 + int(timestamp));
  return sdk_util::ScopedRef<VideoFrame>(new VideoFrame(width, height, timestamp, pixels));
}

// 32 x 16 grey, with a 4 x 4 corner of its own shade for picture k: coded
// against the one before, only the corner's block changes.
sdk_util::ScopedRef<VideoFrame> CornerFrame(int k, double timestamp) {
  pp::VarArrayBuffer pixels(32 * 16 * 4);
  uint8_t* p = static_cast<uint8_t*>(pixels.Map());
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      uint8_t* pixel = p + (y * 32 + x) * 4;
      std::fill_n(pixel, 3, x < 4 && y < 4 ? uint8_t(40 * k) : uint8_t(128));
      pixel[3] = 255;
    }
  return sdk_util::ScopedRef<VideoFrame>(new VideoFrame(32, 16, timestamp, pixels));
}

class WritersTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("session.avi"); }

  vantle_test::TempDir dir_{"recording-writers"};
  sdk_util::SimpleLock lock_;
};

struct NumberingCase {
  const char* name;
  int fps;
  int keyframe_rate;
  std::vector<int> timestamps;
  std::string chunks;  // per chunk: 'K' keyframe, 'f' coded frame, '.' no-change byte
  int refused;         // frames refused as from the past
};

TEST_F(WritersTest, TimestampsBecomeChunksFillersAndKeyframes) {
  const NumberingCase cases[] = {
      {"33 ms takes slot 1, 34 ms is dropped from it", 30, 150, {0, 33, 34}, "Kf", 0},
      {"1000 ms at 30 fps is slot 30", 30, 150, {0, 1000}, "K" + std::string(29, '.') + "f", 0},
      {"1000 ms at 60 fps is slot 60", 60, 150, {1000}, std::string(60, '.') + "K", 0},
      {"a gap becomes no-change chunks", 30, 150, {0, 167}, "K....f", 0},
      {"keyframe rate 1", 30, 1, {0, 34, 67, 100, 134, 167, 200, 234}, "KKfKfKfK", 0},
      {"keyframe rate 2", 30, 2, {0, 34, 67, 100, 134, 167, 200}, "KffKffK", 0},
      {"a first frame after 0 lands at its number, as a keyframe", 30, 150, {100, 134}, "...Kf", 0},
      {"a frame from the past is refused", 30, 150, {0, 100, 40, 134}, "K..ff", 1},
      {"a single frame is written at the end", 30, 150, {0}, "K", 0},
  };
  for (const NumberingCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      sdk_util::ScopedRef<VideoFrame> kept;
      boost::shared_ptr<AVIWriter> container =
          AVIWriter::create(VideoSession(Path(), c.fps, c.keyframe_rate), &lock_);
      ASSERT_EQ(container->Init().code, 0);
      int refused = 0;
      for (int t : c.timestamps) {
        const Result r = container->video_writer()->WriteFrame(Frame(t));
        if (r.code != 0) {
          EXPECT_EQ(std::string(r.details), "Received a frame from the past???");
          EXPECT_EQ(r.code, videoWriterError);
          ++refused;
        }
      }
      EXPECT_EQ(refused, c.refused);
      ASSERT_EQ(container->Finalize().code, 0);
    }
    const RecordingFile file = ReadRecording(Path());
    ASSERT_TRUE(file.opened);
    ASSERT_EQ(file.streams.size(), 1u);
    std::string seen;
    for (const recording_test::Chunk& chunk : file.streams[0].chunks) {
      seen += chunk.bytes.size() == 1 && chunk.bytes[0] == 0 ? '.' : chunk.keyframe ? 'K' : 'f';
      if (chunk.bytes.size() == 1) {
        EXPECT_FALSE(chunk.keyframe);
      }
    }
    EXPECT_EQ(seen, c.chunks);
  }
}

// Stamps of picture k at a page's usual precision: exact (k * 1000 / fps),
// rounded or cut to whole milliseconds, or a few milliseconds early or late.
double Stamp(const std::string& style, int k, int fps) {
  const double exact = k * 1000.0 / fps;
  if (style == "rounded") return std::round(exact);
  if (style == "truncated") return std::floor(exact);
  const double jitter[] = {0.0, 3.0, -2.5, 1.0, -3.0, 2.0, -1.0};
  return std::max(0.0, exact + jitter[k % 7]);
}

TEST_F(WritersTest, EveryPictureKeepsItsOwnSlotAtEveryRateAndStampStyle) {
  for (int fps : {10, 24, 25, 30, 60}) {
    for (const char* style : {"exact", "rounded", "truncated", "jittered"}) {
      SCOPED_TRACE(std::to_string(fps) + " fps, " + style);
      const int pictures = 2 * fps;
      {
        boost::shared_ptr<AVIWriter> container =
            AVIWriter::create(VideoSession(Path(), fps, 150), &lock_);
        ASSERT_EQ(container->Init().code, 0);
        for (int k = 0; k < pictures; ++k) {
          ASSERT_EQ(container->video_writer()->WriteFrame(Frame(Stamp(style, k, fps))).code, 0);
        }
        ASSERT_EQ(container->Finalize().code, 0);
      }
      const RecordingFile file = ReadRecording(Path());
      ASSERT_EQ(file.streams.size(), 1u);
      const auto& chunks = file.streams[0].chunks;
      ASSERT_EQ(chunks.size(), size_t(pictures));
      for (int k = 0; k < pictures; ++k) {
        EXPECT_GT(chunks[k].bytes.size(), 1u) << "slot " << k << " holds no picture";
      }
    }
  }
}

TEST_F(WritersTest, DefaultIntervalPutsKeyframesAt0_151_302) {
  {
    boost::shared_ptr<AVIWriter> container =
        AVIWriter::create(VideoSession(Path(), 30, 150, 14), &lock_);
    ASSERT_EQ(container->Init().code, 0);
    for (int n = 0; n < 320; ++n) {
      ASSERT_EQ(container->video_writer()->WriteFrame(Frame(n * 1000 / 30 + 1)).code, 0);
    }
    ASSERT_EQ(container->Finalize().code, 0);
  }
  const RecordingFile file = ReadRecording(Path());
  ASSERT_EQ(file.streams.size(), 1u);
  const auto& chunks = file.streams[0].chunks;
  ASSERT_EQ(chunks.size(), 320u);
  std::vector<int> keyframes;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].keyframe) keyframes.push_back(int(i));
    // The compression level stands in bytes 1 and 2 of every coded frame.
    EXPECT_EQ(chunks[i].bytes[1], 14);
    EXPECT_EQ(chunks[i].bytes[2], 14);
  }
  EXPECT_EQ(keyframes, (std::vector<int>{0, 151, 302}));
  const auto& info = file.streams[0].info;
  EXPECT_EQ(info._StreamHeader.fccHandler, kJyv2);
  EXPECT_EQ(info._StreamHeader.dwScale, 1u);
  EXPECT_EQ(info._StreamHeader.dwRate, 30u);
  EXPECT_EQ(info._BitmapInfo.biCompression, kJyv2);
  EXPECT_EQ(info._BitmapInfo.biBitCount, 24);
  EXPECT_EQ(info._BitmapInfo.biWidth, 32);
  EXPECT_EQ(info._BitmapInfo.biHeight, 16);
}

TEST_F(WritersTest, FramesOfAnotherSizeOrWithoutPixelsAreRefused) {
  boost::shared_ptr<AVIWriter> container = AVIWriter::create(VideoSession(Path(), 30, 150), &lock_);
  ASSERT_EQ(container->Init().code, 0);
  const Result wrong = container->video_writer()->WriteFrame(Frame(0, 16, 16));
  EXPECT_EQ(wrong.code, videoWriterError);
  EXPECT_EQ(std::string(wrong.details), "Received a frame of 16x16 for a recording of 32x16");
  sdk_util::ScopedRef<VideoFrame> short_frame(
      new VideoFrame(32, 16, 0, pp::VarArrayBuffer(32 * 16 * 4 - 1)));
  EXPECT_EQ(container->video_writer()->WriteFrame(short_frame).code, videoWriterError);
  EXPECT_EQ(container->Finalize().code, 0);
  const RecordingFile file = ReadRecording(Path());
  ASSERT_EQ(file.streams.size(), 1u);
  EXPECT_TRUE(file.streams[0].chunks.empty());
}

// A float channel buffer of the page's kind.
sdk_util::ScopedRef<AudioBuffer> FloatBuffer(const std::vector<std::vector<float>>& channels) {
  std::vector<pp::VarArrayBuffer> buffers;
  for (const std::vector<float>& samples : channels) {
    pp::VarArrayBuffer buffer(uint32_t(samples.size() * 4));
    std::copy(samples.begin(), samples.end(), static_cast<float*>(buffer.Map()));
    buffers.push_back(buffer);
  }
  return sdk_util::ScopedRef<AudioBuffer>(new VarArrayAudioBuffer(buffers));
}

TEST_F(WritersTest, SamplesConvertWithSaturationIntoTheBlockHeaders) {
  EXPECT_EQ(AudioWriter::ToPCM16(1.0f), 32767);
  EXPECT_EQ(AudioWriter::ToPCM16(-1.0f), -32767);
  EXPECT_EQ(AudioWriter::ToPCM16(0.5f), 16383);
  EXPECT_EQ(AudioWriter::ToPCM16(0.99999f), 32766);
  EXPECT_EQ(AudioWriter::ToPCM16(1.5f), 32767);
  EXPECT_EQ(AudioWriter::ToPCM16(-1e9f), -32768);
  EXPECT_EQ(AudioWriter::ToPCM16(std::nanf("")), 0);

  EncodingParameters p = SoundSession(Path(), 22050, 22050, 2);
  {
    boost::shared_ptr<AVIWriter> container = AVIWriter::create(p, &lock_);
    ASSERT_EQ(container->Init().code, 0);
    EXPECT_FALSE(container->video_writer());
    ASSERT_EQ(
        container->audio_writer()->WriteBuffer(*FloatBuffer({{1.0f, 0.5f}, {-1.0f, 1.5f}})).code,
        0);
    ASSERT_EQ(container->Finalize().code, 0);
  }
  const RecordingFile file = ReadRecording(Path());
  ASSERT_EQ(file.streams.size(), 1u);  // sound alone is stream 0
  EXPECT_TRUE(file.streams[0].info.IsAudio());
  EXPECT_EQ(file.streams[0].info._WaveFormat._Format.wFormatTag, 2);
  EXPECT_EQ(file.streams[0].info._WaveFormat._Format.nSamplesPerSec, 22050u);
  ASSERT_EQ(file.streams[0].chunks.size(), 1u);  // one padded block
  EXPECT_EQ(recording_test::BlockHeaderSamples(file.streams[0].chunks[0].bytes, 2),
            (std::vector<int16_t>{32767, -32767, 16383, 32767}));
}

TEST_F(WritersTest, RefusesBuffersOfAnotherChannelCount) {
  EncodingParameters p = SoundSession(Path(), 44100, 44100, 2);
  boost::shared_ptr<AVIWriter> container = AVIWriter::create(p, &lock_);
  ASSERT_EQ(container->Init().code, 0);
  const Result mono = container->audio_writer()->WriteBuffer(*FloatBuffer({{0.1f, 0.2f}}));
  EXPECT_EQ(mono.code, parameterError);
  EXPECT_EQ(std::string(mono.details),
            "AudioWriter::WriteBuffer received data with incorrect channel count");
  const Result none = container->audio_writer()->WriteBuffer(*FloatBuffer({}));
  EXPECT_EQ(std::string(none.details), "AudioWriter::WriteBuffer received no channelData");
  EXPECT_EQ(container->Finalize().code, 0);
}

TEST_F(WritersTest, TakesBuffersLongerThanASecondWithAndWithoutResampling) {
  struct Case {
    int input, output;
    int frames;  // in one buffer
  } cases[] = {{8000, 8000, 20000}, {48000, 44100, 120000}, {11025, 22050, 16384}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.input) + " -> " + std::to_string(c.output));
    EncodingParameters p = SoundSession(Path(), c.input, c.output, 1);
    {
      boost::shared_ptr<AVIWriter> container = AVIWriter::create(p, &lock_);
      ASSERT_EQ(container->Init().code, 0);
      std::vector<float> tone(c.frames);
      for (int i = 0; i < c.frames; ++i) tone[i] = 0.5f * std::sin(i * 0.05f);
      ASSERT_EQ(container->audio_writer()->WriteBuffer(*FloatBuffer({tone})).code, 0);
      ASSERT_EQ(container->Finalize().code, 0);
    }
    const RecordingFile file = ReadRecording(Path());
    ASSERT_EQ(file.streams.size(), 1u);
    // Every input frame reaches the file, at the output rate, within the
    // last block's padding.
    const double expected = double(c.frames) * c.output / c.input;
    EXPECT_NEAR(double(SoundFrames(file.streams.back())), expected, 2100.0);
    EXPECT_GE(double(SoundFrames(file.streams.back())), expected - 2.0);
  }
}

// An audio writer whose resampler fails every step, counting the blocks it
// would write.
class FailingResamplerWriter : public AudioWriter {
 public:
  FailingResamplerWriter(int input_rate, int output_rate, sdk_util::SimpleLock* lock)
      : AudioWriter(input_rate, output_rate, 16, 1, AVI20::Write::MediaStreamWriter(), lock) {}
  void OnMSADPCMBlockEncoded(const uint8_t*, int) override { ++blocks; }
  int blocks = 0;

 protected:
  int ResampleChannel(int, const float*, uint32_t*, float*, uint32_t*) override { return 1; }
};

TEST_F(WritersTest, AFailedResampleIsReplacedBySilenceOfExactlyItsLength) {
  // A mono block holds 500 frames at 8000 Hz and 2036 at 44100 Hz; a block
  // is written once its last frame is in, so the counts show the silence to
  // the frame. 3000 frames at 48 kHz last 500 at 8 kHz; 2999 last 499.83,
  // whose fraction is owed to the next silence.
  struct Case {
    int input, output;
    std::vector<int> buffers;  // input frames, each failing
    int blocks;
  } cases[] = {
      {48000, 8000, {3000}, 1},    {48000, 8000, {2999}, 0}, {48000, 8000, {2999, 1}, 1},
      {48000, 8000, {1, 2999}, 1}, {8000, 44100, {369}, 0},  {8000, 44100, {370}, 1},
      {22050, 8000, {1378, 1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.input) + " -> " + std::to_string(c.output) + ", " +
                 std::to_string(c.buffers.size()) + " buffers");
    FailingResamplerWriter writer(c.input, c.output, &lock_);
    ASSERT_EQ(writer.Init().code, 0);
    for (int frames : c.buffers) {
      const Result r = writer.WriteBuffer(*FloatBuffer({std::vector<float>(frames, 0.25f)}));
      EXPECT_EQ(r.code, videoWriterError);
      EXPECT_EQ(std::string(r.details), "Failed to resample audio data");
    }
    EXPECT_EQ(writer.blocks, c.blocks);
  }
}

TEST_F(WritersTest, ARefusedResamplerFailsInitWithItsErrorCode) {
  EncodingParameters p = SoundSession(Path(), 0, 44100, 2);
  boost::shared_ptr<AVIWriter> container = AVIWriter::create(p, &lock_);
  const Result r = container->Init();
  EXPECT_EQ(r.code, videoWriterError);
  EXPECT_EQ(std::string(r.details), "Failed to allocate an audio resampler, error code 3");
  container->Discard();
  EXPECT_FALSE(std::ifstream(Path()).is_open());
}

TEST_F(WritersTest, VideoComesBeforeSoundAndAnExistingFileIsTruncated) {
  { std::ofstream(Path()) << std::string(100000, 'x'); }
  EncodingParameters p = VideoSession(Path(), 25, 10);
  p.audio.push_back(Sound(44100, 44100, 1));
  {
    boost::shared_ptr<AVIWriter> container = AVIWriter::create(p, &lock_);
    ASSERT_EQ(container->Init().code, 0);
    ASSERT_EQ(container->Finalize().code, 0);
  }
  const RecordingFile file = ReadRecording(Path());
  ASSERT_EQ(file.streams.size(), 2u);
  EXPECT_TRUE(file.streams[0].info.IsVideo());
  EXPECT_EQ(file.streams[0].info._StreamHeader.dwRate, 25u);
  EXPECT_TRUE(file.streams[1].info.IsAudio());
}

TEST_F(WritersTest, AFileThatCannotBeOpenedIsReportedWithItsName) {
  boost::shared_ptr<AVIWriter> container =
      AVIWriter::create(VideoSession(dir_.File("missing/dir/x.avi"), 30, 150), &lock_);
  const Result r = container->Init();
  EXPECT_EQ(r.code, fileIoError);
  EXPECT_EQ(std::string(r.details),
            "Could not open file for writing: " + dir_.File("missing/dir/x.avi"));
}

TEST_F(WritersTest, AStoreThatRefusesTheBytesEndsTheSessionAtTheFirstChunk) {
  // Every write to /dev/full fails as a full disk does; the reserved
  // headers already fill the stream's first block, so the first chunk fails.
  EncodingParameters p = VideoSession("/dev/full", 30, 150);
  p.audio.push_back(AudioTrackParameters());
  p.audio[0].bitDepth = 16;
  p.audio[0].channelCount = 1;
  p.audio[0].inputSampleRate = 8000;
  p.audio[0].outputSampleRate = 8000;
  boost::shared_ptr<AVIWriter> container = AVIWriter::create(p, &lock_);
  ASSERT_EQ(container->Init().code, 0);
  int told = 0;
  container->SetFailureListener([&told] { ++told; });

  // Frame 0 is held; writing it when frame 1 comes fails. The writer does
  // not answer with it: the session's end tells the page.
  EXPECT_EQ(container->video_writer()->WriteFrame(Frame(0)).code, 0);
  EXPECT_FALSE(container->WriteFailed());
  EXPECT_EQ(container->video_writer()->WriteFrame(Frame(40)).code, 0);
  EXPECT_TRUE(container->WriteFailed());
  EXPECT_EQ(told, 1);

  // Nothing more is taken and the listener is not told again, by either
  // writer.
  EXPECT_EQ(container->video_writer()->WriteFrame(Frame(80)).code, 0);
  sdk_util::ScopedRef<AudioBuffer> sound = FloatBuffer({std::vector<float>(8000, 0.25f)});
  EXPECT_EQ(container->audio_writer()->WriteBuffer(*sound).code, 0);
  EXPECT_EQ(container->audio_writer()->WriteSilence(8000).code, 0);
  EXPECT_EQ(told, 1);

  // Completing the file answers with the failure: the store holds not
  // even the file's head.
  const Result r = container->Finalize();
  EXPECT_EQ(r.code, fileIoError);
  EXPECT_EQ(std::string(r.details),
            "Could not write to the recording file /dev/full; the recording ended there and "
            "keeps no picture and no sound");
}

TEST_F(WritersTest, WrittenBytesReachTheFileWithinASecondOnTheModulesClock) {
  ModuleClockScope clock;
  auto on_disk = [this] { return std::filesystem::file_size(Path()); };
  boost::shared_ptr<AVIWriter> container = AVIWriter::create(VideoSession(Path(), 30, 150), &lock_);
  ASSERT_EQ(container->Init().code, 0);
  const uintmax_t head = on_disk();
  ASSERT_EQ(container->video_writer()->WriteFrame(Frame(0)).code, 0);
  ASSERT_EQ(container->video_writer()->WriteFrame(Frame(34)).code, 0);  // writes frame 0
  EXPECT_EQ(on_disk(), head);  // the chunk waits in the stream's block
  SettableClock::Set(0.9);
  EXPECT_TRUE(container->HandOverIfDue());
  EXPECT_EQ(on_disk(), head);
  // Idle for a second: the check hands it over.
  SettableClock::Set(1.0);
  EXPECT_TRUE(container->HandOverIfDue());
  const uintmax_t handed = on_disk();
  EXPECT_GT(handed, std::max<uintmax_t>(head, 32768u));
  EXPECT_EQ(handed % 512, 0u);  // the chunk and its padding
  // A chunk written a second later goes on with it.
  SettableClock::Set(2.0);
  ASSERT_EQ(container->video_writer()->WriteFrame(Frame(67)).code, 0);  // writes frame 1
  EXPECT_GT(on_disk(), handed);
  ASSERT_EQ(container->Finalize().code, 0);

  // A store that refuses what the check hands over ends the session as a
  // failed chunk does.
  boost::shared_ptr<AVIWriter> full = AVIWriter::create(VideoSession("/dev/full", 30, 150), &lock_);
  ASSERT_EQ(full->Init().code, 0);
  int told = 0;
  full->SetFailureListener([&told] { ++told; });
  EXPECT_FALSE(full->HandOverIfDue());
  EXPECT_TRUE(full->WriteFailed());
  EXPECT_EQ(told, 1);
  EXPECT_EQ(full->Finalize().code, fileIoError);
}

// A stretch without pictures reaches the file as soon as the picture after
// it comes (which itself waits for the codec's look-ahead) when it lasts a
// quarter of a second or more, so a crash then keeps it; a shorter one
// waits for the file's ordinary hand-over, so a page that sends a picture
// in every second slot costs the store no more writes than one that fills
// every slot. The module's clock stands still, so no ordinary hand-over
// comes: what reaches the file is what the gaps handed over.
TEST_F(WritersTest, ALongGapReachesTheFileAtOnceAndAShortOneWaits) {
  const struct {
    int every;  // a picture in every every-th slot at 30 fps
    bool handedOver;
  } cases[] = {{1, false}, {2, false}, {8, false}, {9, true}};  // 7 empty slots: 233 ms; 8: 267 ms
  constexpr int kPictures = 60;
  for (const auto& c : cases) {
    SCOPED_TRACE("a picture in every " + std::to_string(c.every) + " slots");
    ModuleClockScope clock;
    boost::shared_ptr<AVIWriter> container =
        AVIWriter::create(VideoSession(Path(), 30, 150), &lock_);
    ASSERT_EQ(container->Init().code, 0);
    const uint64_t head = container->WritesToStore();
    const int last = (kPictures - 1) * c.every;
    for (int slot = 0; slot <= last; slot += c.every)
      ASSERT_EQ(container->video_writer()->WriteFrame(Frame(slot * 1000.0 / 30)).code, 0);
    // A write for each full block of 256 KiB (the chunks take 512 bytes
    // each, after a head of 32768), or one more for each gap.
    const uint64_t blocks = (32768 + uint64_t(last + 1) * 512) / (256 * 1024);
    const uint64_t writes = container->WritesToStore() - head;
    if (c.handedOver) {
      EXPECT_GE(writes, uint64_t(kPictures - 1));
    } else {
      EXPECT_LE(writes, blocks);
    }
    // What a crash now would leave: with the gaps handed over, every slot
    // before the held picture.
    const RecordingFile partial = ReadRecording(Path());
    const size_t kept =
        partial.opened && !partial.streams.empty() ? partial.streams[0].chunks.size() : 0;
    if (c.handedOver) {
      EXPECT_EQ(kept, size_t(last));
    } else {
      EXPECT_LT(kept, size_t(last));
    }
    ASSERT_EQ(container->Finalize().code, 0);
    const RecordingFile file = ReadRecording(Path());
    ASSERT_TRUE(file.opened);
    ASSERT_EQ(file.streams.size(), 1u);
    ASSERT_EQ(file.streams[0].chunks.size(), size_t(last + 1));
    for (int slot = 0; slot <= last; ++slot) {
      const bool filler = file.streams[0].chunks[size_t(slot)].bytes.size() == 1;
      ASSERT_EQ(filler, slot % c.every != 0) << "slot " << slot;
    }
  }
}

// A store that fills inside the hand-over of one short chunk: the refused
// bytes go nowhere, and the file is completed from the pictures before
// them, as the text says. Each picture reaches the file alone, written and
// handed over once it has been held for a second; a store limit every 97
// bytes from the first picture to the last.
TEST_F(WritersTest, AStoreThatFillsInsideAShortHandOverStillCompletesTheFile) {
  ModuleClockScope clock;
  constexpr int kPictures = 12;
  auto record = [this] {
    SettableClock::Set(0.0);
    boost::shared_ptr<AVIWriter> container =
        AVIWriter::create(VideoSession(Path(), 30, 150), &lock_);
    EXPECT_EQ(container->Init().code, 0);
    for (int k = 0; k < kPictures && !container->WriteFailed(); ++k) {
      // In consecutive slots, a second apart on the module's clock.
      EXPECT_EQ(container->video_writer()->WriteFrame(CornerFrame(k, k * 1000.0 / 30)).code, 0);
      SettableClock::Advance(1.1);
      container->HandOverIfDue();
    }
    return container->Finalize();
  };
  ASSERT_EQ(record().code, 0);
  // Where each picture's data ends: every chunk starts on a multiple of
  // 512 bytes. After the first (handed over with the file's head), each
  // takes 512 bytes with its header and padding: a short hand-over.
  uint64_t first = 0;
  std::vector<uint64_t> ends;
  const std::string whole_file = vantle_test::ReadWholeFile(Path());
  for (size_t at = 0; at + 8 <= whole_file.size(); at += 512) {
    const std::string id = whole_file.substr(at, 4);
    if (id != "00db" && id != "00dc") continue;
    uint32_t size = 0;
    std::memcpy(&size, &whole_file[at + 4], 4);
    if (ends.empty()) first = at;
    ends.push_back(at + 8 + size);
    if (ends.size() > 1) {
      ASSERT_LE(8 + size + (size & 1), 504u) << "picture " << ends.size() - 1;
    }
  }
  ASSERT_EQ(ends.size(), size_t(kPictures));

  static const std::regex kKeeps(
      "^Could not write to the recording file .*; the recording ended there and keeps "
      "(no picture|1 picture|([0-9]+) pictures)$");
  for (uint64_t limit = first; limit < ends.back(); limit += 97) {
    SCOPED_TRACE("store full at " + std::to_string(limit));
    ASSERT_TRUE(pp_stub::SetStoreFullAfter(static_cast<long long>(limit)));
    const Result r = record();
    pp_stub::SetStoreFullAfter(-1);
    const size_t whole = size_t(
        std::count_if(ends.begin(), ends.end(), [limit](uint64_t end) { return end <= limit; }));
    EXPECT_EQ(r.code, fileIoError);
    const std::string text = r.details;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, kKeeps)) << text;
    const size_t told = match[1] == "no picture"  ? 0
                        : match[1] == "1 picture" ? 1
                                                  : std::stoul(match[2]);
    EXPECT_EQ(told, whole) << text;
    // Completed (sized), within the limit, and loads with what it says.
    const std::string file = vantle_test::ReadWholeFile(Path());
    EXPECT_LE(file.size(), limit);
    uint32_t riff_size = 0;
    if (file.size() >= 8) std::memcpy(&riff_size, &file[4], 4);
    EXPECT_NE(riff_size, 0u);
    if (whole == 0) continue;
    const RecordingFile loaded = ReadRecording(Path());
    ASSERT_TRUE(loaded.opened);
    ASSERT_EQ(loaded.streams.size(), 1u);
    EXPECT_EQ(loaded.streams[0].chunks.size(), whole);
  }
}

// The picture the video writer holds for the codec's look-ahead reaches the
// file once nothing has followed it for a second, and the recording decodes
// as it would have without the wait: at the first picture (a keyframe), in
// the middle, twice in a row, after the last one.
TEST_F(WritersTest, AnIdleSessionWritesItsHeldPictureAndDecodesTheSame) {
  ModuleClockScope clock;
  const std::vector<int> stamps = {0, 34, 67, 167, 200};
  auto record = [&](const std::vector<size_t>& idleAfter) {
    SettableClock::Set(0.0);
    boost::shared_ptr<AVIWriter> container =
        AVIWriter::create(VideoSession(Path(), 30, 150), &lock_);
    EXPECT_EQ(container->Init().code, 0);
    for (size_t k = 0; k < stamps.size(); ++k) {
      EXPECT_EQ(container->video_writer()->WriteFrame(Frame(stamps[k])).code, 0);
      SettableClock::Advance(0.1);
      for (size_t after : idleAfter) {
        if (after != k) continue;
        SettableClock::Advance(1.0);
        EXPECT_TRUE(container->HandOverIfDue());
        // Every picture given so far is in the file, the held one too.
        const RecordingFile partial = ReadRecording(Path());
        EXPECT_TRUE(partial.opened);
        if (partial.opened && !partial.streams.empty()) {
          EXPECT_EQ(partial.streams[0].chunks.size(), size_t(stamps[k] * 30 + 500) / 1000 + 1);
        }
      }
    }
    EXPECT_EQ(container->Finalize().code, 0);
    const RecordingFile file = ReadRecording(Path());
    EXPECT_TRUE(file.opened);
    return file.opened && !file.streams.empty()
               ? recording_test::DecodePictures(file.streams[0], 32, 16)
               : std::vector<std::vector<uint8_t>>();
  };
  const std::vector<std::vector<uint8_t>> steady = record({});
  ASSERT_EQ(steady.size(), 7u);
  const std::vector<std::vector<size_t>> idles = {{0}, {2}, {2, 2}, {4}, {0, 1, 2, 3, 4}};
  for (const std::vector<size_t>& idle : idles) {
    SCOPED_TRACE("idle after frame " + std::to_string(idle[0]) + " of " +
                 std::to_string(idle.size()));
    EXPECT_TRUE(record(idle) == steady);
  }
}

TEST_F(WritersTest, FailuresHeldOnAThreadAreToldWhenTheHoldEnds) {
  WriteFailure failure;
  std::vector<std::string> told;
  failure.SetListener([&told] { told.push_back("told"); });
  {
    WriteFailure::HoldReports outer;
    {
      WriteFailure::HoldReports inner;
      failure.Report();
      failure.Report();  // only the first is told
    }
    EXPECT_TRUE(failure.failed());
    EXPECT_TRUE(told.empty());  // handed to the outer hold
  }
  EXPECT_EQ(told, std::vector<std::string>{"told"});
}

TEST_F(WritersTest, SilenceLastsAsLongAsTheSoundItStandsFor) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  // A quarter second of tone, half a second of silence, a quarter second
  // of tone, at the input rate; the file holds one second at the output
  // rate, the silence where it was written.
  const struct { int input, output; } cases[] = {{8000, 8000}, {48000, 8000}, {11025, 44100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.input) + " -> " + std::to_string(c.output));
    EncodingParameters p = SoundSession(Path(), c.input, c.output, 1);
    {
      boost::shared_ptr<AVIWriter> container = AVIWriter::create(p, &lock_);
      ASSERT_EQ(container->Init().code, 0);
      std::vector<float> tone(c.input / 4);
      for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * float(std::sin(2 * M_PI * 500 * double(i) / c.input));
      AudioWriterInterface& writer = *container->audio_writer();
      ASSERT_EQ(writer.WriteBuffer(*FloatBuffer({tone})).code, 0);
      ASSERT_EQ(writer.WriteSilence(c.input / 2).code, 0);
      ASSERT_EQ(writer.WriteBuffer(*FloatBuffer({tone})).code, 0);
      ASSERT_EQ(container->Finalize().code, 0);
    }
    const std::vector<int16_t> samples = recording_test::DecodedSound(Path());
    const size_t second = size_t(c.output);
    ASSERT_GE(samples.size(), second - 2);
    EXPECT_LT(samples.size(), second + 2100);  // the last block's padding
    EXPECT_GT(recording_test::Peak(samples, second / 20, second / 5), 10000);
    EXPECT_LT(recording_test::Peak(samples, second * 3 / 10, second * 7 / 10), 40);
    EXPECT_GT(recording_test::Peak(samples, second * 4 / 5, second * 19 / 20), 10000);
  }
}

}  // namespace
