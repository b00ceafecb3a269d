// The message-fed source with writers that can hold up their worker: the
// thinning of a full picture queue, the sound queue's limit and the silence
// in place of what found it full, the status events on an injected clock,
// the checks of page frames and End's drain.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_message_encoding_source.h"
#include "module/base_instance.h"
#include "pp_stub/browser.h"
#include "ppapi/cpp/var_dictionary.h"
#include "support/gate.h"
#include "support/module_clock.h"

namespace {

using vantle_test::Gate;
using vantle_test::SettableClock;

class GatedVideoWriter : public VideoWriterInterface {
 public:
  Result WriteFrame(sdk_util::ScopedRef<VideoFrame> frame) override {
    gate.Pass();
    std::lock_guard<std::mutex> hold(lock);
    timestamps.push_back(frame->timestamp);
    return Result();
  }
  Result Finalize() override { return Result(); }
  Result Init() override { return Result(); }

  Gate gate;
  std::mutex lock;
  std::vector<double> timestamps;
};

class GatedAudioWriter : public AudioWriterInterface {
 public:
  Result Init() override { return Result(); }
  Result WriteBuffer(AudioBuffer& buffer) override {
    gate.Pass();
    std::lock_guard<std::mutex> hold(lock);
    written.push_back(std::to_string(buffer.frames));
    return Result();
  }
  Result WriteSilence(int64_t frames) override {
    gate.Pass();
    std::lock_guard<std::mutex> hold(lock);
    written.push_back("silence " + std::to_string(frames));
    return Result();
  }
  Result Finalize() override { return Result(); }

  Gate gate;
  std::mutex lock;
  std::vector<std::string> written;  // frames of each buffer, or "silence N"
};

class TestInstance : public BaseInstance {
 public:
  explicit TestInstance(PP_Instance instance) : BaseInstance(instance) {}
};

class BufferMessageSourceTest : public ::testing::Test {
 protected:
  BufferMessageSourceTest() {
    pp_stub::SetPageSink([this](const pp::Var& message) {
      std::lock_guard<std::mutex> hold(lock_);
      page_.push_back(message);
    });
  }

  // With mono sound at 8000 Hz: 10 s are 80000 frames.
  boost::shared_ptr<BufferMessageEncodingSource> MakeSource(bool video, bool audio) {
    EncodingParameters parameters;
    if (video) {
      VideoTrackParameters v;
      v.width = 4;
      v.height = 2;
      parameters.video.push_back(v);
    }
    if (audio) {
      AudioTrackParameters a;
      a.inputSampleRate = 8000;
      a.channelCount = 1;
      parameters.audio.push_back(a);
    }
    boost::shared_ptr<BufferMessageEncodingSource> source =
        BufferMessageEncodingSource::Create(video ? video_ : nullptr, audio ? audio_ : nullptr);
    EXPECT_EQ(source->Start(parameters).code, 0);
    return source;
  }
  Result Frame(BufferMessageEncodingSource& source, int timestamp, int width = 4) {
    pp::VarArrayBuffer pixels(uint32_t(width) * 2 * 4);
    return source.ReceiveVideoFrame(width, 2, timestamp, pixels);
  }
  void Sound(BufferMessageEncodingSource& source, int frames) {
    std::vector<pp::VarArrayBuffer> channels{pp::VarArrayBuffer(uint32_t(frames) * 4)};
    EXPECT_EQ(source.ReceiveAudioBuffer(channels).code, 0);
  }
  // Page messages once `count` have arrived (or the wait ran out).
  std::vector<pp::Var> Page(size_t count) {
    pp_stub::RunUntil(
        [&] {
          std::lock_guard<std::mutex> hold(lock_);
          return page_.size() >= count;
        },
        5000);
    pp_stub::RunUntilIdle();
    std::lock_guard<std::mutex> hold(lock_);
    return page_;
  }

  vantle_test::ModuleClockScope clock_;
  pp_stub::MainThreadScope main_thread_;
  TestInstance instance_{1};
  boost::shared_ptr<GatedVideoWriter> video_{new GatedVideoWriter};
  boost::shared_ptr<GatedAudioWriter> audio_{new GatedAudioWriter};
  std::mutex lock_;
  std::vector<pp::Var> page_;
};

TEST_F(BufferMessageSourceTest, AFullQueueLosesEveryFourthFrameAndTheStatusSaysSo) {
  boost::shared_ptr<BufferMessageEncodingSource> source = MakeSource(true, false);
  ASSERT_EQ(Frame(*source, 0).code, 0);
  video_->gate.WaitForEntries(1);  // frame 0 is with the writer; the rest wait
  for (int t = 1; t <= 60; ++t) ASSERT_EQ(Frame(*source, t).code, 0);
  EXPECT_EQ(source->QueuedVideoFrames(), 60u);
  EXPECT_TRUE(Page(0).empty());  // no status within the first second

  SettableClock::Set(1.0);
  ASSERT_EQ(Frame(*source, 61).code, 0);  // thins, then queues: 46 wait
  EXPECT_EQ(source->QueuedVideoFrames(), 46u);
  EXPECT_EQ(source->ThinnedVideoFrames(), 15u);
  EXPECT_EQ(source->MaxQueuedVideoFrames(), 60u);
  SettableClock::Set(1.5);
  ASSERT_EQ(Frame(*source, 62).code, 0);  // within the second: no status
  SettableClock::Set(2.5);
  ASSERT_EQ(Frame(*source, 63).code, 0);

  const std::vector<pp::Var> page = Page(2);
  ASSERT_EQ(page.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const pp::VarDictionary event(page[i]);
    EXPECT_EQ(event.Get("event").AsString(), "encoderStatusUpdate");
    const pp::VarDictionary status(event.Get("data"));
    EXPECT_EQ(status.Get("overflowOccurred").AsBool(), i == 0);
    EXPECT_DOUBLE_EQ(status.Get("bufferUsage").AsDouble(), (i == 0 ? 46 : 48) / 60.0);
  }

  video_->gate.Open();
  ASSERT_EQ(source->End().code, 0);  // returns once every queued frame is written
  std::vector<double> expected{0};
  for (int t = 1; t <= 63; ++t) {
    if (t > 60 || t % 4 != 0) expected.push_back(t);
  }
  EXPECT_EQ(video_->timestamps, expected);
  EXPECT_EQ(Frame(*source, 64).code, 0);  // ignored after End
  EXPECT_EQ(source->QueuedVideoFrames(), 0u);
}

TEST_F(BufferMessageSourceTest, SoundThatFindsTheQueueFullBecomesSilenceOfItsLength) {
  boost::shared_ptr<BufferMessageEncodingSource> source = MakeSource(false, true);
  // Longer than the limit, taken as nothing waits; held with the writer.
  Sound(*source, 100000);
  audio_->gate.WaitForEntries(1);
  // 79000 frames, then buffers shorter than 128 frames count as 128: seven
  // fit (79896), the eighth does not.
  for (int n = 0; n < 79; ++n) Sound(*source, 1000);
  for (int n = 0; n < 8; ++n) Sound(*source, 100);
  Sound(*source, 1000);  // its silence joins the one before
  EXPECT_EQ(source->SilencedSoundFrames(), 1100);
  EXPECT_TRUE(Page(0).empty());  // no status within the first second

  SettableClock::Set(1.0);
  Sound(*source, 50);
  const std::vector<pp::Var> page = Page(1);
  ASSERT_EQ(page.size(), 1u);
  const pp::VarDictionary event(page[0]);
  EXPECT_EQ(event.Get("event").AsString(), "encoderStatusUpdate");
  const pp::VarDictionary status(event.Get("data"));
  EXPECT_TRUE(status.Get("overflowOccurred").AsBool());
  EXPECT_EQ(status.Get("bufferUsage").AsDouble(), 0.0);  // no pictures

  audio_->gate.Open();
  ASSERT_EQ(source->End().code, 0);
  std::vector<std::string> expected{"100000"};
  for (int n = 0; n < 79; ++n) expected.push_back("1000");
  for (int n = 0; n < 7; ++n) expected.push_back("100");
  expected.push_back("silence 1150");
  EXPECT_EQ(audio_->written, expected);
}

// An overflow with nothing sent after it is told by the session's checks
// once a status is due, and one not told yet when the source ends is told
// then, before End returns.
TEST_F(BufferMessageSourceTest, AnOverflowIsToldWithNothingSentAfterIt) {
  boost::shared_ptr<BufferMessageEncodingSource> source = MakeSource(false, true);
  Sound(*source, 100000);  // held with the writer
  audio_->gate.WaitForEntries(1);
  for (int n = 0; n < 81; ++n) Sound(*source, 1000);  // the 81st is silenced
  EXPECT_EQ(source->SilencedSoundFrames(), 1000);
  source->TellOverflowIfDue();  // within the first second: not yet
  EXPECT_TRUE(Page(0).empty());
  SettableClock::Set(1.0);
  source->TellOverflowIfDue();
  source->TellOverflowIfDue();  // told once
  // Another, less than a second later; End tells it before it returns.
  SettableClock::Set(1.5);
  Sound(*source, 1000);
  EXPECT_EQ(Page(1).size(), 1u);
  audio_->gate.Open();
  ASSERT_EQ(source->End().code, 0);
  const std::vector<pp::Var> page = Page(2);
  ASSERT_EQ(page.size(), 2u);
  for (const pp::Var& message : page) {
    const pp::VarDictionary event(message);
    EXPECT_EQ(event.Get("event").AsString(), "encoderStatusUpdate");
    EXPECT_TRUE(pp::VarDictionary(event.Get("data")).Get("overflowOccurred").AsBool());
  }
  source->TellOverflowIfDue();  // nothing more to tell
  SettableClock::Set(5.0);
  source->TellOverflowIfDue();
  EXPECT_EQ(Page(2).size(), 2u);
}

// A session without sound answers each buffer at once and keeps nothing of
// it; one without pictures each frame. Neither is an overflow.
TEST_F(BufferMessageSourceTest, WhatASessionDoesNotRecordIsAnsweredAtOnceAndNotKept) {
  const struct {
    bool video;
    const char* text;
  } cases[] = {{true, "Received audio frame, audio writer is not configured."},
               {false, "Received video frame, but no video writer is configured."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SettableClock::Set(0.0);
    boost::shared_ptr<BufferMessageEncodingSource> source = MakeSource(c.video, !c.video);
    for (int n = 0; n < 70; ++n) {
      SettableClock::Set(n * 0.5);
      std::vector<pp::VarArrayBuffer> channels{pp::VarArrayBuffer(768000 * 4)};
      pp::VarArrayBuffer pixels(4 * 2 * 4);
      const Result r = c.video ? source->ReceiveAudioBuffer(channels)
                               : source->ReceiveVideoFrame(4, 2, n * 10, pixels);
      EXPECT_EQ(r.code, videoWriterError);
      EXPECT_EQ(std::string(r.details), c.text);
    }
    EXPECT_EQ(source->QueuedVideoFrames(), 0u);
    EXPECT_EQ(source->SilencedSoundFrames(), 0);
    ASSERT_EQ(source->End().code, 0);
    EXPECT_TRUE(Page(0).empty());  // no status, no error from a worker
  }
  EXPECT_TRUE(video_->timestamps.empty());
  EXPECT_TRUE(audio_->written.empty());
}

// The status that goes with a picture counts that picture, also when the
// worker has taken it before the status is made.
TEST_F(BufferMessageSourceTest, TheStatusWithAPictureCountsIt) {
  boost::shared_ptr<BufferMessageEncodingSource> source = MakeSource(true, false);
  ASSERT_EQ(Frame(*source, 0).code, 0);  // within the first second: no status
  video_->gate.WaitForEntries(1);        // the worker holds frame 0 at the gate
  SettableClock::Set(1.0);
  // The status for frame 34 reads the clock once the frame is queued: at
  // that moment the worker is let go and takes it.
  SettableClock::OnRead([this] {
    SettableClock::OnRead(nullptr);
    video_->gate.Open();
    video_->gate.WaitForEntries(2);
  });
  ASSERT_EQ(Frame(*source, 34).code, 0);
  EXPECT_EQ(source->QueuedVideoFrames(), 0u);
  const std::vector<pp::Var> page = Page(1);
  ASSERT_EQ(page.size(), 1u);
  const pp::VarDictionary status(pp::VarDictionary(page[0]).Get("data"));
  EXPECT_FALSE(status.Get("overflowOccurred").AsBool());
  EXPECT_DOUBLE_EQ(status.Get("bufferUsage").AsDouble(), 1 / 60.0);
  ASSERT_EQ(source->End().code, 0);
  EXPECT_EQ(video_->timestamps, (std::vector<double>{0, 34}));
}

TEST_F(BufferMessageSourceTest, RefusesFramesOfAnotherSizeAndLongJumps) {
  boost::shared_ptr<BufferMessageEncodingSource> source = MakeSource(true, false);
  video_->gate.Open();
  // Before any frame, a jump is counted from the session's start.
  const Result first = Frame(*source, 600001);
  EXPECT_EQ(first.code, parameterError);
  EXPECT_EQ(std::string(first.details),
            "receiveFrame timeStampMS 600001 is more than ten minutes past the session's start");
  const Result size = Frame(*source, 0, 8);
  EXPECT_EQ(size.code, parameterError);
  EXPECT_EQ(std::string(size.details), "receiveFrame size 8x2 differs from the recording's 4x2");
  EXPECT_EQ(Frame(*source, 600000).code, 0);
  const Result jump = Frame(*source, 1200001);
  EXPECT_EQ(jump.code, parameterError);
  EXPECT_EQ(std::string(jump.details),
            "receiveFrame timeStampMS 1200001 is more than ten minutes past the last frame "
            "(600000)");
  ASSERT_EQ(source->End().code, 0);
  EXPECT_EQ(video_->timestamps, std::vector<double>{600000});
}

}  // namespace
