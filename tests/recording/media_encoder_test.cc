// The session controller with containers whose completion a test can hold:
// a session whose write failed is over at once for the page, so a
// "beginWrite" sent while its file is still being completed is queued
// behind that and taken, and the page hears what the file keeps first; a
// failure met while the track-fed source holds its sound lock is told to
// the session after the lock.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module/base_instance.h"
#include "pp_stub/browser.h"
#include "pp_stub/tracks.h"
#include "ppapi/cpp/var_dictionary.h"
#include "recording/media_encoder.h"
#include "support/gate.h"
#include "write_failure.h"
#include "writer_interfaces.h"

namespace {

using vantle_test::Gate;

// Takes each frame at the gate.
class GatedVideoWriter : public VideoWriterInterface {
 public:
  explicit GatedVideoWriter(Gate* gate) : gate(gate) {}
  Result WriteFrame(sdk_util::ScopedRef<VideoFrame>) override {
    gate->Pass();
    return Result();
  }
  Result Finalize() override { return Result(); }
  Result Init() override { return Result(); }

 private:
  Gate* gate;
};

// Completes at the gate; once told its write failed, answers with a text
// that stands for what the file keeps.
class HeldContainer : public ContainerWriterInterface {
 public:
  HeldContainer(Gate* gate, Gate* writing) : gate(gate), video(new GatedVideoWriter(writing)) {}
  Result Init() override { return Result(); }
  Result Finalize() override {
    gate->Pass();
    return failed ? Result(fileIoError, "kept 3 pictures") : Result();
  }
  bool WriteFailed() const override { return failed; }
  // Counts the checks; the one after `refuseAt` checks fails as a full
  // store does.
  bool HandOverIfDue() override {
    if (++checks <= refuseAt) return true;
    Fail();
    return false;
  }
  void Discard() override {}
  void SetFailureListener(std::function<void()> l) override { listener = std::move(l); }
  boost::shared_ptr<VideoWriterInterface> video_writer() override { return video; }
  boost::shared_ptr<AudioWriterInterface> audio_writer() override { return nullptr; }

  // As a writer meets a failed write.
  void Fail() {
    failed = true;
    listener();
  }

  std::atomic<int> checks{0};
  std::atomic<int> refuseAt{1 << 30};

 private:
  Gate* gate;
  std::atomic<bool> failed{false};
  std::function<void()> listener;
  boost::shared_ptr<VideoWriterInterface> video;
};

// Fails every sound block as a full store does, through the session's
// failure record.
class FailingSoundWriter : public AudioWriterInterface {
 public:
  explicit FailingSoundWriter(WriteFailure* failure) : failure(failure) {}
  Result Init() override { return Result(); }
  // Called by the track-fed source with its sound lock held.
  Result WriteBuffer(AudioBuffer&) override {
    writing = true;
    failure->Report();
    writing = false;
    return Result();
  }
  Result WriteSilence(int64_t) override { return Result(); }
  Result Finalize() override { return Result(); }

  std::atomic<bool> writing{false};

 private:
  WriteFailure* failure;
};

// A sound-only container that notes whether the session heard of the
// failure while its sound block was still being written.
class FailingSoundContainer : public ContainerWriterInterface {
 public:
  FailingSoundContainer() : sound(new FailingSoundWriter(&failure)) {}
  Result Init() override { return Result(); }
  Result Finalize() override {
    return failure.failed() ? Result(fileIoError, "kept no sound") : Result();
  }
  bool WriteFailed() const override { return failure.failed(); }
  bool HandOverIfDue() override { return true; }
  void Discard() override {}
  void SetFailureListener(std::function<void()> listener) override {
    failure.SetListener([this, listener] {
      toldWhileWriting = sound->writing.load();
      told = true;
      listener();
    });
  }
  boost::shared_ptr<VideoWriterInterface> video_writer() override { return nullptr; }
  boost::shared_ptr<AudioWriterInterface> audio_writer() override { return sound; }

  std::atomic<bool> told{false};
  std::atomic<bool> toldWhileWriting{false};

 private:
  WriteFailure failure;
  boost::shared_ptr<FailingSoundWriter> sound;
};

class TestInstance : public BaseInstance {
 public:
  explicit TestInstance(PP_Instance instance) : BaseInstance(instance) {}
};

EncodingParameters Session(const std::string& name) {
  EncodingParameters parameters;
  parameters.fileName = name;
  VideoTrackParameters video;
  video.width = 4;
  video.height = 2;
  parameters.video.push_back(video);
  return parameters;
}

class MediaEncoderTest : public ::testing::Test {
 protected:
  MediaEncoderTest() {
    pp_stub::SetPageSink([this](const pp::Var& message) {
      std::lock_guard<std::mutex> hold(lock_);
      page_.push_back(pp::VarDictionary(message));
    });
  }

  // The page messages once `count` have arrived (or the wait ran out).
  std::vector<pp::VarDictionary> Page(size_t count) {
    pp_stub::RunUntil(
        [&] {
          std::lock_guard<std::mutex> hold(lock_);
          return page_.size() >= count;
        },
        10000);
    std::lock_guard<std::mutex> hold(lock_);
    return page_;
  }

  pp_stub::MainThreadScope main_thread_;
  TestInstance instance_{1};
  Gate completion_;
  Gate writing_;
  int refuse_at_ = 1 << 30;  // the hand-over checks the next containers take
  std::mutex containers_lock_;
  std::vector<boost::shared_ptr<HeldContainer>> containers_;
  MediaEncoder encoder_{[this](const EncodingParameters&, sdk_util::SimpleLock*) {
    boost::shared_ptr<HeldContainer> container(new HeldContainer(&completion_, &writing_));
    container->refuseAt = refuse_at_;
    std::lock_guard<std::mutex> hold(containers_lock_);
    containers_.push_back(container);
    return container;
  }};
  std::mutex lock_;
  std::vector<pp::VarDictionary> page_;
};

TEST_F(MediaEncoderTest, ABeginWriteWhileAFailedSessionIsCompletedIsQueuedBehindIt) {
  writing_.Open();
  ASSERT_TRUE(encoder_.StartThread());
  encoder_.BeginWrite(Session("first.avi"));
  ASSERT_EQ(Page(1).size(), 1u);
  EXPECT_TRUE(encoder_.SessionOpen());

  // The write fails; the encoder thread starts completing the file and is
  // held there, while the page sends the next "beginWrite".
  containers_[0]->Fail();
  EXPECT_FALSE(encoder_.SessionOpen());
  completion_.WaitForEntries(1);
  encoder_.BeginWrite(Session("second.avi"));
  EXPECT_TRUE(encoder_.SessionOpen());
  completion_.Open();
  encoder_.EndWrite();

  const std::vector<pp::VarDictionary> page = Page(4);
  ASSERT_EQ(page.size(), 4u);
  const std::vector<std::vector<std::string>> expected = {
      {"beginWriteComplete", "none", ""},
      {"", "fileIoError", "kept 3 pictures"},  // the error message, once complete
      {"beginWriteComplete", "none", ""},
      {"endWriteComplete", "none", ""},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(page[i].HasKey("event") ? page[i].Get("event").AsString() : "", expected[i][0]);
    EXPECT_EQ(page[i].Get("errorCode").AsString(), expected[i][1]);
    EXPECT_EQ(page[i].Get("errorDetails").AsString(), expected[i][2]);
  }
  EXPECT_EQ(containers_.size(), 2u);
}

TEST_F(MediaEncoderTest, AnEndWriteQueuedBeforeTheFailuresEndTellsItOnce) {
  ASSERT_TRUE(encoder_.StartThread());
  completion_.Open();
  encoder_.BeginWrite(Session("first.avi"));
  ASSERT_EQ(Page(1).size(), 1u);
  // A frame is being written, held, when "endWrite" comes: its end of the
  // session waits for the frame, and the write fails meanwhile. The end
  // the failure posts comes after it: "endWrite" completes the file, and
  // both an error message and its completion say what the file keeps.
  pp::VarArrayBuffer pixels(4 * 2 * 4);
  ASSERT_EQ(encoder_.ReceiveVideoFrame(4, 2, 0, pixels).code, 0);
  writing_.WaitForEntries(1);
  encoder_.EndWrite();
  containers_[0]->Fail();
  writing_.Open();
  const std::vector<pp::VarDictionary> page = Page(3);
  ASSERT_EQ(page.size(), 3u);
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(page[i].Get("errorCode").AsString(), "fileIoError");
    EXPECT_EQ(page[i].Get("errorDetails").AsString(), "kept 3 pictures");
  }
  EXPECT_FALSE(page[1].HasKey("event"));
  EXPECT_EQ(page[2].Get("event").AsString(), "endWriteComplete");
  // Nothing more comes.
  pp_stub::RunFor(50);
  EXPECT_EQ(Page(3).size(), 3u);
}

TEST_F(MediaEncoderTest, AnOpenSessionHandsOverOnItsOwnAndAFailedHandOverEndsIt) {
  writing_.Open();
  completion_.Open();
  ASSERT_TRUE(encoder_.StartThread());
  // Nothing is written, yet the session's bytes are looked at again and
  // again; the fourth look finds the store full.
  refuse_at_ = 3;
  encoder_.BeginWrite(Session("idle.avi"));
  const std::vector<pp::VarDictionary> page = Page(2);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[1].Get("errorCode").AsString(), "fileIoError");
  EXPECT_EQ(page[1].Get("errorDetails").AsString(), "kept 3 pictures");
  EXPECT_FALSE(encoder_.SessionOpen());
  EXPECT_EQ(containers_[0]->checks.load(), 4);
}

// The track-fed source writes its sound under its sound lock; a failed
// block is told to the session once the lock is let go, not from inside
// the write, so the session's handling never runs under the source's lock.
TEST_F(MediaEncoderTest, AFailureMetUnderTheSoundLockIsToldAfterIt) {
  boost::shared_ptr<FailingSoundContainer> container(new FailingSoundContainer);
  MediaEncoder encoder(
      [container](const EncodingParameters&, sdk_util::SimpleLock*) { return container; });
  ASSERT_TRUE(encoder.StartThread());
  pp_stub::TrackSpec spec;
  spec.kind = "audio";
  spec.id = "mic";
  spec.source = "script";
  const pp::Resource track = pp_stub::CreateTrack(spec);
  EncodingParameters parameters;
  parameters.fileName = "sound.avi";
  AudioTrackParameters audio;
  audio.bitDepth = 16;
  audio.channelCount = 1;
  audio.inputSampleRate = 48000;
  audio.outputSampleRate = 44100;
  audio.mediaStreamTrack = pp::Var(track);
  audio.mediaStreamId = "mic";
  parameters.audio.push_back(audio);
  encoder.BeginWrite(parameters);
  const std::vector<pp::VarDictionary> begun = Page(1);
  ASSERT_EQ(begun.size(), 1u);
  ASSERT_EQ(begun[0].Get("errorCode").AsString(), "none");

  // Two buffers of 10000 frames: the second does not fit the accumulator
  // beside the first, which is handed to the writer and fails.
  for (int k = 0; k < 2; ++k) {
    pp_stub::ScriptedBuffer buffer;
    buffer.sample_rate = 48000;
    buffer.channels = 1;
    buffer.timestamp = k * 10000 / 48000.0;
    buffer.samples.assign(10000, 1000);
    ASSERT_TRUE(pp_stub::PushBuffer(track, buffer));
  }
  const std::vector<pp::VarDictionary> page = Page(2);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[1].Get("errorCode").AsString(), "fileIoError");
  EXPECT_EQ(page[1].Get("errorDetails").AsString(), "kept no sound");
  EXPECT_TRUE(container->told);
  EXPECT_FALSE(container->toldWhileWriting);
}

}  // namespace
