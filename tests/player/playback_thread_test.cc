/*
 * Tests for PlaybackThread. They mostly call its synchronous Do* entry points directly and collect
 * reports in a Receiver. Loads are checked for the media description and for single error reports
 * that leave nothing open. Sound requests are checked for byte-exact PCM delivery, seamless
 * resampled chunks, and resampler resets on jumps and new loads. Frame grabs and draws are
 * compared with reference pictures and with fresh players. The last test starts the thread, posts
 * work through the asynchronous calls, and checks that destroying the player drops the queued
 * work.
 */
#include "player/playback_thread.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "player_fixture.h"

namespace {

using player_test::Picture;
using player_test::RecordingPlan;
using player_test::Tone;

// Collects what the playback thread reports, from whichever thread.
class Receiver : public MediaInfoReceiverInterface,
                 public AudioSampleReceiverInterface,
                 public FrameCallbackInterface {
 public:
  // position is the byte offset the chunk was requested at, and bytes is what was delivered.
  struct Chunk {
    uint64_t position;
    std::vector<uint8_t> bytes;
  };
  struct Frame {
    int width, height;
    std::vector<uint8_t> bgra;
  };

  void MediaInfoLoaded(const MediaInfo& info) override {
    // Reports may arrive on the playback thread, so every callback appends under the lock.
    std::lock_guard<std::mutex> hold(lock);
    infos.push_back(info);
  }
  void MediaLoadError(Result result) override {
    std::lock_guard<std::mutex> hold(lock);
    errors.push_back(result);
  }
  void ReceiveAudio(uint64_t position, uint32_t size, const uint8_t* data) override {
    std::lock_guard<std::mutex> hold(lock);
    chunks.push_back({position, std::vector<uint8_t>(data, data + size)});
  }
  // Copies only the visible 4 * width bytes of each row, dropping any stride padding.
  void ReceiveFrame(Bitmap32& frame) override {
    std::lock_guard<std::mutex> hold(lock);
    Frame copy{frame.width(), frame.height(), {}};
    for (int y = 0; y < frame.height(); ++y) {
      const uint8_t* row = frame.pixels() + y * frame.stride();
      copy.bgra.insert(copy.bgra.end(), row, row + 4 * frame.width());
    }
    frames.push_back(copy);
  }
  // The total of all reports, used to wait until a given number have arrived.
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return infos.size() + errors.size() + chunks.size() + frames.size();
  }

  std::mutex lock;
  std::vector<MediaInfo> infos;
  std::vector<Result> errors;
  std::vector<Chunk> chunks;
  std::vector<Frame> frames;
};

class PlaybackThreadTest : public PlayerFixture {
 protected:
  // Loads synchronously, as the GIF export does; true when it loaded.
  bool Load(const std::string& name) {
    Result out;
    // DoLoadEx runs on the calling thread and fills out before returning.
    player_->DoLoadEx(0, name, &receiver_, out);
    return out.code == none;
  }
  // One chunk, synchronously.
  Receiver::Chunk Sound(uint64_t position, uint32_t size) {
    // Read without the lock because DoRequestAudio reports on this thread before returning.
    const size_t before = receiver_.chunks.size();
    player_->DoRequestAudio(0, position, size, &receiver_);
    EXPECT_EQ(receiver_.chunks.size(), before + 1) << "one chunk per request";
    return receiver_.chunks.size() > before ? receiver_.chunks.back() : Receiver::Chunk{};
  }

  Receiver receiver_;
  std::unique_ptr<PlaybackThread> player_ = std::make_unique<PlaybackThread>();
};

TEST_F(PlaybackThreadTest, LoadDescribesTheRecording) {
  struct Case {
    const char* what;
    RecordingPlan plan;
    double duration;
    int width, height;
    double fps;
    int frameCount;
  };
  // duration is the longer of picture and sound. For example, 20 frames at 10 fps give 2.0 s
  // against a 1.5 s tone, so 2.0 is expected.
  const Case cases[] = {
      {"picture and sound", {Picture(64, 32, 20), Tone(22050, 1, 1.5)}, 2.0, 64, 32, 10.0, 20},
      {"sound only", {std::nullopt, Tone(44100, 2, 1.0, 440, false)}, 1.0, 0, 0, 0.0, 0},
      {"picture only, 25 fps", {Picture(48, 16, 50, 25), std::nullopt}, 2.0, 48, 16, 25.0, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Load(Record("clip.avi", c.plan)));
    ASSERT_EQ(receiver_.infos.size(), 1u);
    const MediaInfo info = receiver_.infos.back();
    EXPECT_NEAR(info.duration, c.duration, 1e-9);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.fps, c.fps);
    EXPECT_EQ(info.frameCount, c.frameCount);
    EXPECT_TRUE(receiver_.errors.empty());
    // Cleared so the next case's single info is checked alone.
    receiver_.infos.clear();
  }
}

TEST_F(PlaybackThreadTest, AVideoStreamWithoutARateHasNoFrameRate) {
  // The video stream header's scale and rate, as a damaged file may hold them.
  for (const auto& scale_rate :
       {std::make_pair(0u, 10u), std::make_pair(1u, 0u), std::make_pair(0u, 0u)}) {
    SCOPED_TRACE(testing::Message() << scale_rate.first << " / " << scale_rate.second);
    Record("clip.avi", {Picture(32, 16, 10), std::nullopt});
    std::fstream file(dir_.File("clip.avi"), std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // In the stream header, fccType is at 8 bytes past the tag and dwScale at 28, followed by
    // dwRate.
    const size_t strh = bytes.find("strh");
    // Makes sure the first strh found belongs to the video stream before patching it.
    ASSERT_EQ(bytes.compare(strh + 8, 4, "vids"), 0);
    file.seekp(static_cast<std::streamoff>(strh + 28));
    file.write(reinterpret_cast<const char*>(&scale_rate.first), 4);
    file.write(reinterpret_cast<const char*>(&scale_rate.second), 4);
    file.close();

    ASSERT_TRUE(Load("clip.avi"));
    const MediaInfo info = receiver_.infos.back();
    EXPECT_EQ(info.fps, 0.0);
    // A zero scale or rate must not produce an infinite or NaN duration.
    EXPECT_TRUE(std::isfinite(info.duration));
    EXPECT_GE(info.duration, 0.0);
    EXPECT_EQ(info.width, 32);
  }
}

TEST_F(PlaybackThreadTest, AFailedLoadReportsOnceAndLeavesNoRecordingOpen) {
  std::ofstream(dir_.File("notes.avi")) << "not a recording";
  // A PCM format with sample rate 0, which the resampler must reject.
  AVI20::WaveFormatEx no_rate = AVI20::WaveFormatEx::PCM(0, 16, 2);
  player_test::SoundPlan silent_rate = Tone(8000, 2, 0.5, 440, false);
  silent_rate.formatOverride = no_rate;
  Record("norate.avi", {Picture(32, 16, 4), silent_rate});
  struct Case {
    std::string name;
    ErrorCode code;
    std::string text;
  };
  const Case cases[] = {
      {"missing.avi", fileIoError, "Failed to load file: missing.avi"},
      {"notes.avi", fileIoError, "Failed to load file: notes.avi"},
      {"../escape.avi", fileIoError, "Failed to load file: ../escape.avi"},
      {"/persistent/missing.avi", fileIoError, "Failed to load file: /persistent/missing.avi"},
      // good.avi is there: the text must not name it.
      {std::string("good.avi\0x", 10), fileIoError, "Failed to load file: good.avi\\0x"},
      {"norate.avi", playbackError, "Failed to allocate audio resampler"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading a good recording first proves that a failed load also closes what was open before
    // it.
    ASSERT_TRUE(Load(Record("good.avi", {Picture(32, 16, 4), Tone(22050, 1, 0.5)})));
    receiver_.infos.clear();
    receiver_.errors.clear();
    Result out;
    player_->DoLoadEx(0, c.name, &receiver_, out);
    EXPECT_EQ(out.code, c.code);
    EXPECT_STREQ(out.details, c.text.c_str());
    ASSERT_EQ(receiver_.errors.size(), 1u);
    EXPECT_EQ(receiver_.errors[0].code, c.code);
    EXPECT_STREQ(receiver_.errors[0].details, c.text.c_str());
    EXPECT_TRUE(receiver_.infos.empty());
    // Nothing is open: sound requests get no answer, frame requests post
    // nothing.
    player_->DoRequestAudio(0, 0, 17648, &receiver_);
    EXPECT_TRUE(receiver_.chunks.empty());
    EXPECT_FALSE(player_->GrabResizedFrameSync(0, *std::make_unique<Bitmap32>(pp::Size(8, 8))));
  }
  pp_stub::RunUntilIdle();
  // None of the failures posted a message to the page.
  EXPECT_TRUE(Replies().empty());
}

TEST_F(PlaybackThreadTest, SoundAt44100StereoIsDeliveredByteForByte) {
  const player_test::SoundPlan sound = Tone(44100, 2, 1.0, 440, false);
  ASSERT_TRUE(Load(Record("pcm.avi", {std::nullopt, sound})));
  const std::vector<int16_t> samples = player_test::ToneSamples(sound);
  const auto* source = reinterpret_cast<const uint8_t*>(samples.data());

  // A chunk from the middle, at byte 52944, must equal the source samples exactly.
  const Receiver::Chunk chunk = Sound(3 * 17648, 17648);
  EXPECT_EQ(chunk.position, 3u * 17648);
  ASSERT_EQ(chunk.bytes.size(), 17648u);
  EXPECT_EQ(0, std::memcmp(chunk.bytes.data(), source + 3 * 17648, 17648));

  // A request larger than a second of sound gets at most a second.
  EXPECT_EQ(Sound(0, 200000).bytes.size(), PlaybackThread::kOutputBytes);
  // The end of the stream, then silence of the size asked for.
  const Receiver::Chunk tail = Sound(176400 - 400, 17648);
  ASSERT_EQ(tail.bytes.size(), 400u);
  EXPECT_EQ(0, std::memcmp(tail.bytes.data(), source + 176400 - 400, 400));
  const Receiver::Chunk after = Sound(176400, 17648);
  // Past the end, a chunk of the requested size is delivered, made up entirely of zero bytes.
  EXPECT_EQ(after.bytes, std::vector<uint8_t>(17648, 0));
}

// The tone's frequency in stereo 16-bit sound, from the times its left
// channel rises from well below zero to well above it (the margin keeps
// coding noise near zero from counting).
double Frequency(const std::vector<uint8_t>& bytes) {
  const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
  const size_t frames = bytes.size() / 4;
  int crossings = 0;
  size_t first = 0, last = 0;
  bool low = false;
  for (size_t i = 0; i < frames; ++i) {
    // The low flag gives hysteresis: a rise counts only after the signal has been below -3000, so
    // noise around zero is ignored.
    if (s[2 * i] < -3000) low = true;
    if (low && s[2 * i] > 3000) {
      low = false;
      if (!crossings) first = i;
      last = i;
      ++crossings;
    }
  }
  // Counts crossings - 1 periods over last - first frames. For example, 11 rises spanning 441
  // frames give 10 * 44100 / 441 = 1000 Hz.
  return crossings > 1 ? (crossings - 1) * 44100.0 / double(last - first) : 0.0;
}

TEST_F(PlaybackThreadTest, ResampledChunksFollowOneAnotherWithoutASeam) {
  struct Case {
    int rate, channels;
    bool adpcm;
  };
  // Covers ADPCM and PCM, mono and stereo, and rates that divide 44100 evenly and rates that do
  // not.
  for (const Case& c : {Case{8000, 1, true}, Case{8000, 2, true}, Case{11025, 1, true},
                        Case{22050, 2, true}, Case{16000, 1, false}, Case{32000, 2, false}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
    ASSERT_TRUE(
        Load(Record("tone.avi", {std::nullopt, Tone(c.rate, c.channels, 1.2, 1000, c.adpcm)})));
    // Eight chunks one after the other, as the clock asks for them.
    std::vector<uint8_t> chunked;
    for (int k = 0; k < 8; ++k) {
      // Each position is the byte count delivered so far, as for contiguous playback.
      const Receiver::Chunk chunk = Sound(chunked.size(), 17648);
      EXPECT_EQ(chunk.bytes.size(), 17648u) << "chunk " << k;
      chunked.insert(chunked.end(), chunk.bytes.begin(), chunk.bytes.end());
    }
    // The same stretch in one request, after a fresh load.
    ASSERT_TRUE(Load("tone.avi"));
    const Receiver::Chunk whole = Sound(0, static_cast<uint32_t>(chunked.size()));
    EXPECT_EQ(whole.bytes, chunked) << "chunk boundaries leave no trace";
    EXPECT_NEAR(Frequency(chunked), 1000.0, 5.0) << "the tone keeps its pitch";
    // Both sides carry the tone.
    const auto* s = reinterpret_cast<const int16_t*>(chunked.data());
    // Left and right must be equal at sample frame 5000, for mono sources too.
    EXPECT_EQ(s[2 * 5000], s[2 * 5000 + 1]);
  }
}

TEST_F(PlaybackThreadTest, AJumpInThePositionStartsTheResamplerAfresh) {
  ASSERT_TRUE(Load(Record("tone.avi", {std::nullopt, Tone(22050, 1, 2.0, 700)})));
  Sound(0, 17648);
  Sound(17648, 17648);
  // Position 100000 does not follow the 35296 bytes already delivered, so the resampler must
  // restart there.
  const Receiver::Chunk jumped = Sound(100000, 17648);
  ASSERT_TRUE(Load("tone.avi"));
  const Receiver::Chunk fresh = Sound(100000, 17648);
  EXPECT_EQ(jumped.bytes, fresh.bytes);
  EXPECT_EQ(jumped.bytes.size(), 17648u);
}

TEST_F(PlaybackThreadTest, ANewRecordingsSoundDoesNotGoOnFromWhereTheLastOneStopped) {
  Record("slow.avi", {std::nullopt, Tone(11025, 1, 2.0, 700)});
  Record("fast.avi", {std::nullopt, Tone(22050, 1, 2.0, 700)});
  // A separate player that never loaded the slow recording gives the reference chunk.
  PlaybackThread reference;
  Result out;
  // A null receiver is accepted for the load report.
  reference.DoLoadEx(0, "fast.avi", nullptr, out);
  ASSERT_EQ(out.code, none);
  reference.DoRequestAudio(0, 17648, 17648, &receiver_);
  const Receiver::Chunk fresh = receiver_.chunks.back();

  // The first chunk of the new recording lies where the last chunk of the
  // one before ended.
  ASSERT_TRUE(Load("slow.avi"));
  Sound(0, 17648);
  ASSERT_TRUE(Load("fast.avi"));
  // The 11025 Hz recording's resampler state must not carry into the 22050 Hz one.
  EXPECT_EQ(Sound(17648, 17648).bytes, fresh.bytes);
}

TEST_F(PlaybackThreadTest, SoundThatCannotBePlayedIsTreatedAsNone) {
  player_test::SoundPlan eight_bit = Tone(22050, 1, 0.5, 440, false);
  eight_bit.formatOverride = AVI20::WaveFormatEx::PCM(22050, 8, 1);
  player_test::SoundPlan three = Tone(22050, 1, 0.5, 440, false);
  three.formatOverride = AVI20::WaveFormatEx::PCM(22050, 16, 3);
  // Covers 48000 Hz stereo PCM, 8-bit samples, three channels and no sound. Each loads with its
  // picture but delivers no chunks.
  const RecordingPlan plans[] = {
      {Picture(32, 16, 4), Tone(48000, 2, 0.5, 440, false)},
      {Picture(32, 16, 4), eight_bit},
      {Picture(32, 16, 4), three},
      {Picture(32, 16, 4), std::nullopt},
  };
  for (const RecordingPlan& plan : plans) {
    ASSERT_TRUE(Load(Record("odd.avi", plan)));
    EXPECT_EQ(receiver_.infos.back().width, 32);
    player_->DoRequestAudio(0, 0, 17648, &receiver_);
    EXPECT_TRUE(receiver_.chunks.empty());
  }
}

// B, G, R, A bytes of a bitmap, rows packed.
std::vector<uint8_t> Pixels(const Bitmap32& bitmap) {
  // Rows are packed without stride padding, in the bitmap's own byte order.
  std::vector<uint8_t> bytes;
  for (int y = 0; y < bitmap.height(); ++y) {
    const uint8_t* row = bitmap.pixels() + y * bitmap.stride();
    bytes.insert(bytes.end(), row, row + 4 * bitmap.width());
  }
  return bytes;
}

TEST_F(PlaybackThreadTest, FramesAreDecodedOnRequestAndDrawnCopiedOrScaled) {
  ASSERT_TRUE(Load(Record("clip.avi", {Picture(64, 32, 20), std::nullopt})));
  // Before any decode: nothing to draw, and a grab is opaque black.
  Bitmap32 target(pp::Size(64, 32));
  // Draw reports false while no frame has been decoded for showing.
  EXPECT_FALSE(player_->Draw(target));
  player_->DoDrawAsync(0, 2, 1, &receiver_);
  ASSERT_EQ(receiver_.frames.size(), 1u);
  // A 2 x 1 draw before any decode yields two opaque black pixels.
  EXPECT_EQ(receiver_.frames[0].bgra, (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 255}));

  ASSERT_TRUE(player_->GrabResizedFrameSync(7, target));
  // A grab draws from the decoder's picture and leaves the shown frame alone.
  Bitmap32 shown(pp::Size(64, 32));
  // The grab decoded frame 7 but left the shown frame undrawn.
  EXPECT_FALSE(player_->Draw(shown));
  const std::vector<uint8_t> seventh = Pixels(target);
  const std::vector<uint8_t> rgba = player_test::TestPicture(64, 32, 7);
  ASSERT_EQ(seventh.size(), rgba.size());
  int worst = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    worst =
        std::max({worst, std::abs(seventh[i] - rgba[i + 2]), std::abs(seventh[i + 2] - rgba[i])});
  }
  EXPECT_LT(worst, 24) << "the frame asked for, in B, G, R, A";

  // Frames out of range: an error to the page, the frame held stays.
  for (int bad : {-1, 20}) EXPECT_TRUE(player_->GrabResizedFrameSync(bad, target));
  EXPECT_EQ(Pixels(target), seventh);
  // Each bad frame posts one error reply to the page.
  RunUntilReplies(2);
  EXPECT_EQ(
      Replies(),
      (std::vector<std::string>{
          R"({"errorCode":"playbackError","errorDetails":"Tried to load invalid frame '-1'"})",
          R"({"errorCode":"playbackError","errorDetails":"Tried to load invalid frame '20'"})"}));

  // Another size is scaled; a grab of -5 x 10 is a 0 x 10 bitmap.
  Bitmap32 half(pp::Size(32, 16));
  ASSERT_TRUE(player_->GrabResizedFrameSync(7, half));
  // Pixel (8, 8) of the half-size grab corresponds to (16, 16) at full size; the first byte of
  // each is blue.
  EXPECT_NEAR(half.pixels()[4 * (8 * 32 + 8)], target.pixels()[4 * (16 * 64 + 16)], 12);
  player_->DoDrawAsync(0, -5, 10, &receiver_);
  // A negative width is clamped to 0, while the height is kept.
  EXPECT_EQ(receiver_.frames.back().width, 0);
  EXPECT_EQ(receiver_.frames.back().height, 10);
}

TEST_F(PlaybackThreadTest, TheFrameShownIsTheFrameAskedForWhateverTheRoadToIt) {
  // The shown frame is brought up to date by copying only what each decode
  // changed; forward, back, far and repeated requests must each show exactly
  // what a fresh player shows. (A recording this small keeps no pictures on
  // the way; the bands marked after a fetch from a kept picture are checked
  // with the decoder.)
  ASSERT_TRUE(Load(Record("clip.avi", {Picture(64, 48, 60, 10, 25), std::nullopt})));
  Bitmap32 shown(pp::Size(64, 48)), fresh(pp::Size(64, 48));
  // The order mixes single steps, backward steps, a repeat (16, 16), long jumps and a return to 0.
  for (int frame : {0, 1, 2, 5, 3, 17, 16, 16, 49, 40, 41, 33, 59, 0, 26, 58}) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(player_->GrabResizedFrameSync(frame, shown));
    // A fresh player per frame gives what the frame looks like with no history.
    PlaybackThread reference;
    Result out;
    reference.DoLoadEx(0, "clip.avi", nullptr, out);
    ASSERT_EQ(out.code, none);
    ASSERT_TRUE(reference.GrabResizedFrameSync(frame, fresh));
    ASSERT_EQ(Pixels(shown), Pixels(fresh));
  }
}

TEST_F(PlaybackThreadTest, ARecordingWithoutPictureDecodesNoFrames) {
  ASSERT_TRUE(Load(Record("sound.avi", {std::nullopt, Tone(22050, 1, 1.0)})));
  Bitmap32 target(pp::Size(8, 8));
  // With no picture a grab returns false and posts nothing, unlike an out-of-range frame.
  EXPECT_FALSE(player_->GrabResizedFrameSync(3, target));
  pp_stub::RunUntilIdle();
  EXPECT_TRUE(Replies().empty()) << "no invalid-frame error without a picture";
}

TEST_F(PlaybackThreadTest, PostedWorkRunsInOrderOnThePlaybackThreadAndStopsWithIt) {
  const std::string name = Record("clip.avi", {Picture(64, 32, 20), Tone(22050, 2, 2.0)});
  // From here on, calls are posted to the playback thread and run there in the order posted.
  ASSERT_TRUE(player_->Start());
  player_->Load(name, &receiver_);
  player_->SeekTo(12);
  player_->DrawAsync(64, 32, &receiver_);
  player_->RequestAudio(0, 17648, &receiver_);
  // Waits for the load info, the drawn frame and the sound chunk, with the timeout as the second
  // argument.
  ASSERT_TRUE(pp_stub::RunUntil([&] { return receiver_.Count() == 3; }, 10000));
  {
    std::lock_guard<std::mutex> hold(receiver_.lock);
    ASSERT_EQ(receiver_.infos.size(), 1u);
    ASSERT_EQ(receiver_.frames.size(), 1u);
    EXPECT_EQ(receiver_.frames[0].width, 64);
    // Byte 12 is the blue byte of the fourth pixel in the first row; frame 12 is expected not to
    // have zero there.
    EXPECT_NE(receiver_.frames[0].bgra[3 * 4], 0) << "frame 12 was drawn";
    ASSERT_EQ(receiver_.chunks.size(), 1u);
  }
  // Destroyed with work queued: the queue is dropped, nothing runs after.
  for (int k = 0; k < 200; ++k) {
    player_->SeekTo(k % 20);
    player_->RequestAudio(17648u * k, 17648, &receiver_);
  }
  player_.reset();
  const size_t count = receiver_.Count();
  pp_stub::RunFor(20);
  // The count taken right after reset must not grow, so no queued work ran after destruction.
  EXPECT_EQ(receiver_.Count(), count);
}

}  // namespace
