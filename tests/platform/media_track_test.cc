/*
 * Tests the stub's media stream video and audio tracks: creation and lookup by kind and id, frame
 * formats and sizes, buffer accounting (captured, delivered, dropped, recycled, released,
 * abandoned), pacing of real-time tracks by the browser clock, frames and sound pushed by the
 * test, threading rules for callbacks and blocking calls, injected failures, and ending. Helpers
 * build TrackSpecs, configure buffer counts from a thread of their own and wrap completions.
 * FrameSink collects completions under a lock, and the fixture's callback factory uses thread-safe
 * traits so completions may arrive on worker loops. Most checks read ReportTrack's counters after
 * moving the clock or running the main loop.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pp_stub/browser.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/core.h"
#include "ppapi/cpp/media_stream_audio_track.h"
#include "ppapi/cpp/media_stream_video_track.h"
#include "ppapi/cpp/var.h"
#include "ppapi/utility/completion_callback_factory.h"
#include "ppapi/utility/threading/simple_thread.h"

namespace {

// The default test video: 6x4 and not real-time, so frames are made when asked for; the format
// name is passed as given.
pp_stub::TrackSpec Video(const std::string& id, const char* format = "I420") {
  pp_stub::TrackSpec spec;
  spec.id = id;
  spec.width = 6;
  spec.height = 4;
  spec.format = format;
  spec.realtime = false;
  return spec;
}

// A track whose frames or sound come only from PushFrame or PushBuffer.
pp_stub::TrackSpec Scripted(const char* kind, const std::string& id) {
  pp_stub::TrackSpec spec;
  spec.kind = kind;
  spec.id = id;
  spec.source = "script";
  return spec;
}

// Configures a video track to keep `buffers` frames, the blocking way, from
// a thread of its own (the blocking form is refused on the main thread).
void SetBufferedFrames(pp::MediaStreamVideoTrack track, int32_t buffers) {
  // Attribute lists are key, value pairs ended by a 0 key.
  const int32_t attributes[] = {PP_MEDIASTREAMVIDEOTRACK_ATTRIB_BUFFERED_FRAMES, buffers, 0};
  // The lambda captures track and attributes by reference; join returns before they go out of
  // scope.
  std::thread([&] {
    EXPECT_EQ(track.Configure(attributes, pp::BlockUntilComplete()), PP_OK);
  }).join();
}

// A callback that runs `function` with the result and the delivered frame.
pp::CompletionCallbackWithOutput<pp::VideoFrame> OnFrame(
    std::function<void(int32_t, const pp::VideoFrame&)> function) {
  struct Data {
    std::function<void(int32_t, const pp::VideoFrame&)> function;
    pp::VideoFrame frame;
  };
  // The shared_ptr is also handed to the callback, which keeps Data alive for as long as the
  // callback is held; &data->frame is where the delivered frame is written.
  auto data = std::make_shared<Data>(Data{std::move(function), pp::VideoFrame()});
  return pp::CompletionCallbackWithOutput<pp::VideoFrame>(
      [](void* user_data, int32_t result) {
        auto* self = static_cast<Data*>(user_data);
        self->function(result, self->frame);
      },
      data.get(), &data->frame, data);
}

// A real-time video track of `fps` frames a second with `buffers` buffers,
// on the stopped clock.
pp::MediaStreamVideoTrack LiveTrack(const std::string& id, double fps, int32_t buffers) {
  // Stopping the clock before the track is created puts every capture time on the test's own
  // advances.
  pp_stub::UseManualClock();
  pp_stub::TrackSpec spec = Video(id);
  spec.realtime = true;
  spec.fps = fps;
  pp::MediaStreamVideoTrack track(pp_stub::CreateTrack(spec));
  // Configuring starts a real-time track capturing, as the captureDelay test shows, so frame 0 is
  // taken at the current reading.
  SetBufferedFrames(track, buffers);
  return track;
}

// Asks the track for its next sound buffer and runs the main loop until it
// has been added to `buffers`.
bool NextBuffer(pp::MediaStreamAudioTrack& track, std::vector<pp::AudioBuffer>* buffers) {
  // Sink and its factory live only for this call, which is why the call runs the loop until the
  // buffer has been added.
  struct Sink {
    std::vector<pp::AudioBuffer>* buffers;
    void OnBuffer(int32_t result, const pp::AudioBuffer& buffer) {
      EXPECT_EQ(result, PP_OK);
      buffers->push_back(buffer);
    }
  } sink{buffers};
  pp::CompletionCallbackFactory<Sink> factory(&sink);
  // One more than now: the wait ends when this request's buffer has been appended.
  const size_t want = buffers->size() + 1;
  if (track.GetBuffer(factory.NewCallbackWithOutput(&Sink::OnBuffer)) != PP_OK_COMPLETIONPENDING)
    return false;
  return pp_stub::RunUntil([&] { return buffers->size() == want; }, 5000);
}

// Collects completions; several threads may deliver into it.
struct FrameSink {
  std::mutex lock;
  std::vector<pp::VideoFrame> frames;
  std::vector<int32_t> results;
  std::vector<std::thread::id> threads;
  std::vector<double> ticks;  // the browser clock at each completion
  // Runs on whichever thread completes the request; the lock guards all four vectors, which grow
  // together so index i describes one completion.
  void OnFrame(int32_t result, const pp::VideoFrame& frame) {
    std::lock_guard<std::mutex> hold(lock);
    results.push_back(result);
    frames.push_back(frame);
    threads.push_back(std::this_thread::get_id());
    ticks.push_back(pp::Core().GetTimeTicks());
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return results.size();
  }
};

class MediaTrackTest : public ::testing::Test {
 protected:
  pp::CompletionCallbackWithOutput<pp::VideoFrame> Next() {
    return factory_.NewCallbackWithOutput(&FrameSink::OnFrame);
  }
  bool WaitForFrames(size_t count) {
    return pp_stub::RunUntil([&] { return sink_.Count() >= count; }, 5000);
  }

  pp_stub::MainThreadScope main_thread_;
  FrameSink sink_;
  // Thread-safe traits because completions may run on a worker thread's loop, not only the main
  // one.
  pp::CompletionCallbackFactory<FrameSink, pp::ThreadSafeThreadTraits> factory_{&sink_};
};

TEST_F(MediaTrackTest, TracksAreRecognisedByKindAndFoundById) {
  // Lookup is by kind and id, so a video track and an audio track may both be called v1.
  pp::Resource video = pp_stub::CreateTrack(Video("v1"));
  pp_stub::TrackSpec audio_spec;
  audio_spec.kind = "audio";
  audio_spec.id = "v1";
  pp::Resource audio = pp_stub::CreateTrack(audio_spec);
  EXPECT_TRUE(pp::MediaStreamVideoTrack::IsMediaStreamVideoTrack(video));
  EXPECT_FALSE(pp::MediaStreamVideoTrack::IsMediaStreamVideoTrack(audio));
  EXPECT_TRUE(pp::MediaStreamAudioTrack::IsMediaStreamAudioTrack(audio));
  EXPECT_FALSE(pp::MediaStreamAudioTrack::IsMediaStreamAudioTrack(pp::Resource()));
  EXPECT_TRUE(pp::MediaStreamVideoTrack(audio).is_null());
  EXPECT_EQ(pp::Var(video).AsResource(), video) << "a track travels inside a value";
  // Creating again with an id already in use returns the existing resource instead of a new track.
  EXPECT_EQ(pp_stub::CreateTrack(Video("v1")), video) << "the same id is the same track";
  EXPECT_EQ(pp_stub::FindTrack("video", "v1"), video);
  EXPECT_EQ(pp_stub::FindTrack("audio", "v1"), audio);
  EXPECT_TRUE(pp_stub::FindTrack("video", "v2").is_null());
  EXPECT_EQ(pp::MediaStreamVideoTrack(video).GetId(), "v1");
  pp_stub::TrackSpec no_width = Video("b"), no_rate = Scripted("audio", "b");
  no_width.width = 0;
  no_rate.sample_rate = 0;
  pp_stub::TrackSpec other_source = Video("b");
  other_source.source = "camera";
  // Each spec breaks one rule: the NV12 format, a zero width, a zero sample rate, a source other
  // than script, and an unknown kind.
  for (const pp_stub::TrackSpec& bad :
       {Video("b", "NV12"), no_width, no_rate, other_source, Scripted("smell", "b")}) {
    EXPECT_TRUE(pp_stub::CreateTrack(bad).is_null());
  }
}

TEST_F(MediaTrackTest, FramesArriveLaterOnTheRequestingLoopInEveryFormat) {
  // I420 and YV12 at 6x4 take 24 luma bytes plus two 3x2 chroma planes, 36 bytes; BGRA takes four
  // bytes per pixel, 96.
  const struct {
    const char* format;
    PP_VideoFrame_Format value;
    uint32_t bytes;
  } cases[] = {{"I420", PP_VIDEOFRAME_FORMAT_I420, 6 * 4 + 2 * 3 * 2},
               {"YV12", PP_VIDEOFRAME_FORMAT_YV12, 6 * 4 + 2 * 3 * 2},
               {"BGRA", PP_VIDEOFRAME_FORMAT_BGRA, 6 * 4 * 4}};
  std::vector<std::vector<uint8_t>> pictures;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const size_t before = sink_.Count();
    // The format name is also the id, so each case gets a track of its own.
    pp::MediaStreamVideoTrack track(pp_stub::CreateTrack(Video(c.format, c.format)));
    EXPECT_EQ(track.GetFrame(Next()), PP_OK_COMPLETIONPENDING);
    // Only one request may wait per track.
    EXPECT_EQ(track.GetFrame(Next()), PP_ERROR_INPROGRESS);
    EXPECT_EQ(sink_.Count(), before) << "never inside the call";
    ASSERT_TRUE(WaitForFrames(before + 1));
    ASSERT_EQ(sink_.results.back(), PP_OK);
    pp::VideoFrame frame = sink_.frames.back();
    pp::Size size;
    ASSERT_TRUE(frame.GetSize(&size));
    EXPECT_EQ(size, pp::Size(6, 4));
    EXPECT_EQ(frame.GetFormat(), c.value);
    EXPECT_EQ(frame.GetDataBufferSize(), c.bytes);
    EXPECT_EQ(frame.GetTimestamp(), 0.0);
    const uint8_t* data = static_cast<const uint8_t*>(frame.GetDataBuffer());
    pictures.emplace_back(data, data + frame.GetDataBufferSize());
    // Frames are a generated bar pattern; BarsFrameData gives the expected bytes of frame 0 for
    // this format and size.
    EXPECT_EQ(pictures.back(), pp_stub::BarsFrameData(c.value, 6, 4, 0))
        << "frame 0 of the bar pattern";
    EXPECT_EQ(track.RecycleFrame(frame), PP_OK);
    EXPECT_EQ(track.RecycleFrame(frame), PP_ERROR_BADRESOURCE) << "twice";
    // data still points at the recycled buffer, which now holds kRecycledByte in every byte.
    EXPECT_EQ(std::count(data, data + c.bytes, pp_stub::kRecycledByte), c.bytes)
        << "a recycled frame is poisoned";
  }
  // The same picture in both YUV layouts: the chroma planes change places.
  EXPECT_TRUE(std::equal(pictures[0].begin(), pictures[0].begin() + 24, pictures[1].begin()));
  // The first chroma plane, bytes 24 to 29 in I420, is the second in YV12, at bytes 30 to 35.
  EXPECT_TRUE(
      std::equal(pictures[0].begin() + 24, pictures[0].begin() + 30, pictures[1].begin() + 30));
}

TEST_F(MediaTrackTest, OnDemandTrackWaitsForARecycledBufferInsteadOfDropping) {
  pp::MediaStreamVideoTrack track(pp_stub::CreateTrack(Video("v")));
  // Two buffers: a third request cannot be served until one comes back.
  SetBufferedFrames(track, 2);
  for (size_t i = 1; i <= 2; ++i) {
    track.GetFrame(Next());
    ASSERT_TRUE(WaitForFrames(i));
  }
  track.GetFrame(Next());
  // A track that is not real-time holds the request instead of dropping a frame.
  pp_stub::RunUntilIdle();
  ASSERT_EQ(sink_.Count(), 2u) << "both buffers are out";
  track.RecycleFrame(sink_.frames[0]);
  ASSERT_TRUE(WaitForFrames(3));
  // Frame 2 is stamped 2 / 30 s, counted in frames rather than from when it was asked for.
  EXPECT_DOUBLE_EQ(sink_.frames[2].GetTimestamp(), 2.0 / 30.0);
  EXPECT_EQ(pp_stub::ReportTrack(track).dropped, 0u);
  // The unknown key 99 is refused at once with PP_ERROR_BADARGUMENT.
  const int32_t unknown[] = {99, 1, 0};
  EXPECT_EQ(track.Configure(unknown, pp_stub::MakeCallback([](int32_t) {})), PP_ERROR_BADARGUMENT);
}

// A capture device that finds every buffer taken drops what it captures;
// once a buffer comes back, it delivers the next capture, not a stale one.
TEST_F(MediaTrackTest, RealTimeTrackDropsWhileTheConsumerHoldsEveryBuffer) {
  // 10 fps, so a capture every 0.1 s from configure time, with two buffers.
  pp::MediaStreamVideoTrack track = LiveTrack("live", 10, 2);
  track.GetFrame(Next());  // frame 0, captured when the track was configured
  ASSERT_TRUE(WaitForFrames(1));
  track.GetFrame(Next());
  pp_stub::RunUntilIdle();
  EXPECT_EQ(sink_.Count(), 1u) << "frame 1 is not due yet";
  // The clock stops halfway between captures, where rounding cannot decide.
  ASSERT_TRUE(pp_stub::AdvanceClock(0.15));
  // 0.15 s passes the 0.1 s capture, which completes the waiting request.
  ASSERT_TRUE(WaitForFrames(2));
  track.GetFrame(Next());
  ASSERT_TRUE(pp_stub::AdvanceClock(1.0));  // frames 2 to 11 find no free buffer
  pp_stub::RunUntilIdle();
  pp_stub::TrackReport report = pp_stub::ReportTrack(track);
  // At 1.15 s the captures at 0.2 to 1.1 s, ten of them, found both buffers out and were dropped.
  EXPECT_EQ(report.dropped, 10u);
  EXPECT_EQ(report.out, 2);
  EXPECT_EQ(report.waiting, 0);
  EXPECT_TRUE(report.request_pending);
  EXPECT_EQ(sink_.Count(), 2u);
  // Recycling frees a buffer, but the next capture is at 1.2 s, past the current 1.15 s.
  track.RecycleFrame(sink_.frames[0]);
  pp_stub::RunUntilIdle();
  EXPECT_EQ(sink_.Count(), 2u) << "nothing is captured between due times";
  // Moving to 1.25 s takes the 1.2 s capture into the freed buffer and to the waiting request.
  ASSERT_TRUE(pp_stub::AdvanceClock(0.1));
  ASSERT_TRUE(WaitForFrames(3));
  EXPECT_DOUBLE_EQ(sink_.frames[1].GetTimestamp(), 0.1);
  EXPECT_DOUBLE_EQ(sink_.frames[2].GetTimestamp(), 1.2) << "the newest capture, not frame 2";
  report = pp_stub::ReportTrack(track);
  // Frame 0, frame 1 and the 1.2 s capture.
  EXPECT_EQ(report.captured, 3u);
  EXPECT_EQ(report.delivered, 3u);
  EXPECT_EQ(report.recycled, 1u);
}

TEST_F(MediaTrackTest, RealTimeTrackKeepsTimeByItself) {
  pp_stub::TrackSpec spec = Video("realtime");
  spec.realtime = true;
  // 50 fps on the real clock, so each stamp should be a multiple of 0.02 s.
  spec.fps = 50;
  pp::MediaStreamVideoTrack track(pp_stub::CreateTrack(spec));
  const double start = pp_stub::ClockNow();
  for (size_t i = 1; i <= 3; ++i) {
    track.GetFrame(Next());
    ASSERT_TRUE(WaitForFrames(i));
    track.RecycleFrame(sink_.frames.back());
  }
  // A loaded machine may drop a frame; none comes before its time.
  for (size_t i = 0; i < 3; ++i) {
    const double stamp = sink_.frames[i].GetTimestamp();
    EXPECT_NEAR(stamp * 50, std::round(stamp * 50), 1e-9) << "a whole frame period";
    // A frame is never delivered before the track's start plus its stamp.
    EXPECT_GE(sink_.ticks[i], start + stamp) << i;
    if (i) {
      EXPECT_GT(stamp, sink_.frames[i - 1].GetTimestamp());
    }
  }
}

TEST_F(MediaTrackTest, SlowConsumerFindsFramesWaitingInFreeBuffers) {
  // Three buffers; frame 0 is delivered and recycled before the clock moves.
  pp::MediaStreamVideoTrack track = LiveTrack("slow", 10, 3);
  track.GetFrame(Next());
  ASSERT_TRUE(WaitForFrames(1));
  track.RecycleFrame(sink_.frames[0]);
  ASSERT_TRUE(pp_stub::AdvanceClock(0.45));  // frames 1 to 4: three buffers, one dropped
  // Captures at 0.1, 0.2 and 0.3 s fill the three buffers and the 0.4 s one is dropped; each
  // request then takes the oldest one waiting.
  for (size_t i = 2; i <= 4; ++i) {
    track.GetFrame(Next());
    ASSERT_TRUE(WaitForFrames(i));
    track.RecycleFrame(sink_.frames.back());
  }
  EXPECT_DOUBLE_EQ(sink_.frames[1].GetTimestamp(), 0.1);
  EXPECT_DOUBLE_EQ(sink_.frames[3].GetTimestamp(), 0.3);
  EXPECT_EQ(pp_stub::ReportTrack(track).dropped, 1u);
}

// The recorder configures its tracks and may wait ("captureDelay") before
// it first asks: the track captures meanwhile, keeps what finds a buffer and
// drops the rest, and the first request gets the oldest capture kept.
TEST_F(MediaTrackTest, RealTimeTrackCapturesFromConfigureBeforeAnyRequest) {
  // Configured at the current reading, so frame 0 is captured at once.
  pp::MediaStreamVideoTrack video = LiveTrack("early", 10, 3);
  const double configured = pp_stub::ClockNow();
  ASSERT_TRUE(pp_stub::AdvanceClock(0.45));  // frames 0 to 4: three buffers, two dropped
  pp_stub::TrackReport report = pp_stub::ReportTrack(video);
  // At 0.45 s the captures at 0, 0.1 and 0.2 s are kept and those at 0.3 and 0.4 s dropped, since
  // all three buffers were waiting.
  EXPECT_EQ(report.captured, 3u);
  EXPECT_EQ(report.dropped, 2u);
  EXPECT_EQ(report.waiting, 3);
  EXPECT_EQ(report.delivered, 0u);
  for (size_t i = 1; i <= 3; ++i) {
    video.GetFrame(Next());
    ASSERT_TRUE(WaitForFrames(i));
    video.RecycleFrame(sink_.frames.back());
  }
  // All three were recycled, so buffers are free, but the next capture is not due until 0.5 s.
  video.GetFrame(Next());
  pp_stub::RunUntilIdle();
  EXPECT_EQ(sink_.Count(), 3u) << "frames 3 and 4 were dropped; frame 5 is not due";
  ASSERT_TRUE(pp_stub::AdvanceClock(0.1));
  ASSERT_TRUE(WaitForFrames(4));
  // The fourth frame is the 0.5 s capture, after the two dropped ones.
  const double stamps[] = {0.0, 0.1, 0.2, 0.5};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(sink_.frames[i].GetTimestamp(), stamps[i]) << i;
    EXPECT_EQ(sink_.frames[i].GetDataBufferSize(), 6u * 4 + 2 * 3 * 2);
  }
  // Frame 0 was captured at 0 s yet delivered at the 0.45 s reading, when the first request came.
  EXPECT_DOUBLE_EQ(sink_.ticks[0], configured + 0.45) << "delivered when asked for";
  report = pp_stub::ReportTrack(video);
  EXPECT_EQ(report.captured, 4u);
  EXPECT_EQ(report.dropped, 2u);

  // Sound captures every DURATION that the same Configure set, from then.
  pp_stub::TrackSpec spec;
  spec.kind = "audio";
  // Same id as the video, but of kind audio, so a separate track.
  spec.id = "early";
  pp::MediaStreamAudioTrack audio(pp_stub::CreateTrack(spec));
  std::thread([&] {
    // Two buffers of 250 ms each.
    const int32_t attributes[] = {PP_MEDIASTREAMAUDIOTRACK_ATTRIB_BUFFERS, 2,
                                  PP_MEDIASTREAMAUDIOTRACK_ATTRIB_DURATION, 250, 0};
    EXPECT_EQ(audio.Configure(attributes, pp::BlockUntilComplete()), PP_OK);
  }).join();
  ASSERT_TRUE(pp_stub::AdvanceClock(1.1));  // buffers 0 to 4: two kept, three dropped
  std::vector<pp::AudioBuffer> buffers;
  // The advance covers captures at 0, 0.25, 0.5, 0.75 and 1.0 s after configure: five, of which
  // two find a buffer.
  for (size_t i = 1; i <= 2; ++i) {
    ASSERT_TRUE(NextBuffer(audio, &buffers));
    EXPECT_DOUBLE_EQ(buffers.back().GetTimestamp(), 0.25 * double(i - 1));
    // 250 ms at 48000 Hz is 12000 frames; two channels make 24000 samples.
    EXPECT_EQ(buffers.back().GetNumberOfSamples(), 12000u * 2);
  }
  report = pp_stub::ReportTrack(audio);
  EXPECT_EQ(report.captured, 2u);
  EXPECT_EQ(report.dropped, 3u);
  EXPECT_EQ(report.out, 2);
}

TEST_F(MediaTrackTest, AFrameDroppedWithoutRecycleIsReclaimedAndCounted) {
  pp::MediaStreamVideoTrack track(pp_stub::CreateTrack(Video("v")));
  SetBufferedFrames(track, 1);
  track.GetFrame(Next());
  ASSERT_TRUE(WaitForFrames(1));
  EXPECT_EQ(pp_stub::ReportTrack(track).out, 1);
  // Copies 36 bytes, the size of one 6x4 I420 frame, before the frame goes.
  std::vector<uint8_t> kept(static_cast<uint8_t*>(sink_.frames[0].GetDataBuffer()),
                            static_cast<uint8_t*>(sink_.frames[0].GetDataBuffer()) + 36);
  sink_.frames.clear();  // the last reference
  // Dropping the last handle without RecycleFrame gives the buffer back, counted as released
  // rather than recycled.
  pp_stub::TrackReport report = pp_stub::ReportTrack(track);
  EXPECT_EQ(report.out, 0);
  EXPECT_EQ(report.released, 1u);
  EXPECT_EQ(report.recycled, 0u);
  track.GetFrame(Next());
  // With one buffer, this request is served only because the release freed it.
  EXPECT_TRUE(WaitForFrames(2)) << "the buffer came back";
}

TEST_F(MediaTrackTest, CompletionsRunOnAWorkerThreadsLoop) {
  // 25 fps, so a capture every 0.04 s; four buffers.
  pp::MediaStreamVideoTrack track = LiveTrack("worker", 25, 4);
  pp::SimpleThread worker(1);
  ASSERT_TRUE(worker.Start());
  // The consumer keeps its queue lock while it asks for the next frame, as
  // the recorder does: a completion run inside GetFrame would deadlock.
  std::mutex queue_lock;
  int received = 0;
  std::function<void(int32_t, const pp::VideoFrame&)> on_frame = [&](int32_t result,
                                                                     const pp::VideoFrame& frame) {
    // Runs on the worker: records, recycles and, under the lock, asks again until five frames have
    // come.
    sink_.OnFrame(result, frame);
    std::lock_guard<std::mutex> hold(queue_lock);
    track.RecycleFrame(frame);
    if (++received < 5) {
      EXPECT_EQ(track.GetFrame(OnFrame(on_frame)), PP_OK_COMPLETIONPENDING);
    }
  };
  // The first request is made on the worker, so its completions and all later ones run on the
  // worker's loop.
  worker.message_loop().PostWork(pp_stub::MakeCallback([&](int32_t) {
    std::lock_guard<std::mutex> hold(queue_lock);
    track.GetFrame(OnFrame(on_frame));
  }));
  ASSERT_TRUE(WaitForFrames(1));
  ASSERT_TRUE(pp_stub::AdvanceClock(0.02));  // halfway between captures from here on
  for (size_t i = 2; i <= 5; ++i) {
    // Waits until the worker's next request is pending before moving the clock, so each 0.04 s
    // advance serves exactly that request.
    ASSERT_TRUE(
        pp_stub::RunUntil([&] { return pp_stub::ReportTrack(track).request_pending; }, 5000));
    ASSERT_TRUE(pp_stub::AdvanceClock(0.04));
    ASSERT_TRUE(WaitForFrames(i));
  }
  worker.Join();
  for (size_t i = 0; i < sink_.frames.size(); ++i) {
    EXPECT_NE(sink_.threads[i], std::this_thread::get_id());
    EXPECT_EQ(sink_.threads[i], sink_.threads[0]) << "always the requesting thread";
    // The clock sits at 0.02, 0.06, 0.10 s and so on, so each advance passes one capture, at 0.04
    // * i.
    EXPECT_DOUBLE_EQ(sink_.frames[i].GetTimestamp(), 0.04 * double(i));
  }
}

TEST_F(MediaTrackTest, ATrackStartedLaterIsPlacedByTheBrowserClock) {
  pp_stub::UseManualClock();
  const double start = pp_stub::ClockNow();
  pp_stub::TrackSpec first = Video("first"), second = Video("second");
  // Both run in real time at the default rate, on the stopped clock.
  first.realtime = second.realtime = true;
  pp::MediaStreamVideoTrack one(pp_stub::CreateTrack(first));
  pp::MediaStreamVideoTrack two(pp_stub::CreateTrack(second));
  one.GetFrame(Next());
  ASSERT_TRUE(WaitForFrames(1));
  ASSERT_TRUE(pp_stub::AdvanceClock(10.5));
  // The second track starts now, so its first frame is taken at the 10.5 s reading.
  two.GetFrame(Next());
  ASSERT_TRUE(WaitForFrames(2));
  EXPECT_DOUBLE_EQ(sink_.ticks[0], start);
  EXPECT_DOUBLE_EQ(sink_.ticks[1], start + 10.5) << "10500 ms after the first";
  EXPECT_EQ(sink_.frames[1].GetTimestamp(), 0.0) << "each track stamps from its own start";
}

// The recorder's encoder thread may stop while a request of its waits; the
// track must take the next request from another thread.
TEST_F(MediaTrackTest, ARequestWhoseLoopGoesAwayNeverJamsTheTrack) {
  // A scripted track, so a frame arrives only when the test pushes one.
  pp::MediaStreamVideoTrack track(pp_stub::CreateTrack(Scripted("video", "s")));
  pp_stub::ScriptedFrame frame;
  frame.format = PP_VIDEOFRAME_FORMAT_BGRA;
  frame.width = 2;
  frame.height = 1;
  frame.data.assign(8, 9);
  const struct {
    const char* name;
    bool delivery_queued;  // a frame came while the worker was busy
  } cases[] = {{"waiting for a frame", false}, {"delivery queued on the loop", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // witness is captured only by the callback that gets abandoned; watch shows when that callback
    // has been freed.
    auto witness = std::make_shared<int>(0);
    std::weak_ptr<int> watch = witness;
    {
      pp::SimpleThread worker(1);
      ASSERT_TRUE(worker.Start());
      std::mutex busy;
      // Held by the test, so the worker's second task blocks until the unlock below.
      std::unique_lock<std::mutex> hold_worker(busy);
      worker.message_loop().PostWork(pp_stub::MakeCallback([&, witness](int32_t) {
        EXPECT_EQ(track.GetFrame(OnFrame([witness](int32_t, const pp::VideoFrame&) {
          ADD_FAILURE() << "ran after its loop went away";
        })),
                  PP_OK_COMPLETIONPENDING);
      }));
      // Then the worker waits until the test lets it go.
      worker.message_loop().PostWork(
          pp_stub::MakeCallback([&](int32_t) { std::lock_guard<std::mutex> wait(busy); }));
      // The abandoned callback now holds the last reference to the int.
      witness.reset();
      // Waits for the worker to have made its request.
      ASSERT_TRUE(
          pp_stub::RunUntil([&] { return pp_stub::ReportTrack(track).request_pending; }, 5000));
      if (c.delivery_queued) {
        // The delivery is queued on the worker's loop, behind the blocked task.
        ASSERT_TRUE(pp_stub::PushFrame(track, frame));
      }
      worker.message_loop().PostQuit(true);  // what is queued behind the wait goes unrun
      hold_worker.unlock();
    }
    // The worker and its loop have gone; the track must let go of the request it was holding for
    // them.
    const size_t before = sink_.Count();
    ASSERT_EQ(track.GetFrame(Next()), PP_OK_COMPLETIONPENDING) << "not PP_ERROR_INPROGRESS";
    EXPECT_TRUE(watch.expired()) << "the abandoned request released its callback";
    if (!c.delivery_queued) {
      ASSERT_TRUE(pp_stub::PushFrame(track, frame));
    }
    ASSERT_TRUE(WaitForFrames(before + 1));
    EXPECT_EQ(sink_.results.back(), PP_OK);
    EXPECT_EQ(sink_.frames.back().GetDataBufferSize(), 8u);
    track.RecycleFrame(sink_.frames.back());
  }
  // One abandoned request per case.
  EXPECT_EQ(pp_stub::ReportTrack(track).abandoned, 2u);
}

TEST_F(MediaTrackTest, ThreadsWithoutALoopAreRefused) {
  pp::MediaStreamVideoTrack track(pp_stub::CreateTrack(Video("v")));
  const int32_t attributes[] = {PP_MEDIASTREAMVIDEOTRACK_ATTRIB_BUFFERED_FRAMES, 3, 0};
  std::thread plain([&] {
    pp::VideoFrame frame;
    // A callback with a function completes later, on a loop of the calling thread, and a plain
    // std::thread has none.
    EXPECT_EQ(track.Configure(attributes, pp_stub::MakeCallback([](int32_t) {})),
              PP_ERROR_NO_MESSAGE_LOOP);
    EXPECT_EQ(track.GetFrame(pp::CompletionCallbackWithOutput<pp::VideoFrame>([](void*, int32_t) {},
                                                                              nullptr, &frame)),
              PP_ERROR_NO_MESSAGE_LOOP);
    EXPECT_EQ(track.Configure(attributes, pp::BlockUntilComplete()), PP_OK)
        << "the blocking forms need no loop";
    // A callback with only an output is the blocking form, which fills frame before returning.
    EXPECT_EQ(track.GetFrame(pp::CompletionCallbackWithOutput<pp::VideoFrame>(&frame)), PP_OK);
    EXPECT_FALSE(frame.is_null());
  });
  plain.join();
  // The blocking form is refused on the main thread; the buffer count stays at three from the
  // plain thread's blocking Configure.
  EXPECT_EQ(track.Configure(attributes, pp::BlockUntilComplete()), PP_ERROR_BLOCKS_MAIN_THREAD);
  EXPECT_EQ(pp_stub::ReportTrack(track).buffers, 3);
  // Only the plain thread's blocking Configure succeeded, so one configure is counted.
  EXPECT_EQ(pp_stub::ReportTrack(track).configured, 1);
}

TEST_F(MediaTrackTest, InjectedFailuresHitTheNextCallOnce) {
  // Each case picks the call to fail and whether the error is returned at once or delivered
  // through the callback.
  const struct {
    const char* name;
    bool configure;
    pp_stub::FailWhen when;
    int32_t returned;              // by the failing call
    std::vector<int32_t> results;  // through callbacks, the next call's included
  } cases[] = {
      {"configure at once", true, pp_stub::FailWhen::kAtOnce, PP_ERROR_NOTSUPPORTED, {PP_OK}},
      {"configure through the callback",
       true,
       pp_stub::FailWhen::kThroughCallback,
       PP_OK_COMPLETIONPENDING,
       {PP_ERROR_NOTSUPPORTED, PP_OK}},
      {"request at once", false, pp_stub::FailWhen::kAtOnce, PP_ERROR_NOTSUPPORTED, {PP_OK}},
      {"request through the callback",
       false,
       pp_stub::FailWhen::kThroughCallback,
       PP_OK_COMPLETIONPENDING,
       {PP_ERROR_NOTSUPPORTED, PP_OK}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pp::MediaStreamVideoTrack track(pp_stub::CreateTrack(Video("")));
    std::vector<int32_t> results;
    std::vector<bool> frames;  // whether each request delivered a frame
    auto call = [&] {
      if (c.configure) {
        const int32_t attributes[] = {PP_MEDIASTREAMVIDEOTRACK_ATTRIB_BUFFERED_FRAMES, 5, 0};
        return track.Configure(attributes,
                               pp_stub::MakeCallback([&](int32_t r) { results.push_back(r); }));
      }
      return track.GetFrame(OnFrame([&](int32_t r, const pp::VideoFrame& frame) {
        results.push_back(r);
        frames.push_back(!frame.is_null());
      }));
    };
    // Arms the error for the next call of that kind on this track only.
    ASSERT_TRUE((c.configure ? pp_stub::FailNextConfigure : pp_stub::FailNextRequest)(
        track, c.when, PP_ERROR_NOTSUPPORTED));
    // kAtOnce returns the error and runs no callback; kThroughCallback returns pending and the
    // callback gets the error.
    EXPECT_EQ(call(), c.returned);
    pp_stub::RunUntilIdle();
    EXPECT_EQ(call(), PP_OK_COMPLETIONPENDING) << "only the next call fails";
    EXPECT_TRUE(pp_stub::RunUntil([&] { return results.size() == c.results.size(); }, 5000));
    EXPECT_EQ(results, c.results);
    // A failed configure is not counted, so only the second one counts.
    EXPECT_EQ(pp_stub::ReportTrack(track).configured, c.configure ? 1 : 0);
    if (!c.configure) {
      EXPECT_TRUE(frames.back()) << "the next request delivers";
      // After a failure through the callback the first frame is null; after one at once, the only
      // result is the second call's, so front is that delivered frame.
      EXPECT_EQ(frames.front(), c.results.size() == 1) << "a failed request delivers no frame";
    }
  }
  // A null resource cannot be armed.
  EXPECT_FALSE(pp_stub::FailNextRequest(pp::Resource(), pp_stub::FailWhen::kAtOnce, -2));
  EXPECT_FALSE(
      pp_stub::FailNextRequest(pp_stub::CreateTrack(Video("")), pp_stub::FailWhen::kAtOnce, PP_OK))
      << "a failure needs an error code";
}

TEST_F(MediaTrackTest, EndingCompletesTheWaitingRequestWithANullFrame) {
  pp::MediaStreamVideoTrack track(pp_stub::CreateTrack(Scripted("video", "e")));
  track.GetFrame(Next());
  // Ending completes the waiting request with PP_ERROR_ABORTED and a null frame, later on the
  // loop.
  ASSERT_TRUE(pp_stub::EndTrack(track));
  EXPECT_TRUE(track.HasEnded());
  ASSERT_TRUE(WaitForFrames(1));
  EXPECT_EQ(sink_.results[0], PP_ERROR_ABORTED);
  EXPECT_TRUE(sink_.frames[0].is_null());
  pp::Size size;
  EXPECT_FALSE(sink_.frames[0].GetSize(&size));
  // After the end, requests and configures fail at once.
  EXPECT_EQ(track.GetFrame(Next()), PP_ERROR_FAILED);
  EXPECT_EQ(track.Configure(nullptr, pp_stub::MakeCallback([](int32_t) {})), PP_ERROR_FAILED);
  EXPECT_TRUE(pp_stub::ReportTrack(track).ended);
}

TEST_F(MediaTrackTest, ScriptedFramesKeepTheirFormatSizeAndStamps) {
  pp::MediaStreamVideoTrack track(pp_stub::CreateTrack(Scripted("video", "p")));
  // Two buffers for pushed frames.
  SetBufferedFrames(track, 2);
  // YV12 at 5x3 takes 15 luma bytes plus two 3x2 chroma planes, the chroma sides rounded up;
  // UNKNOWN takes any byte count; BGRA at 1x1 takes four.
  const struct {
    PP_VideoFrame_Format format;
    int32_t width, height;
    double timestamp;
    size_t bytes;
  } pushed[] = {{PP_VIDEOFRAME_FORMAT_YV12, 5, 3, 0.5, 15 + 2 * 3 * 2},
                {PP_VIDEOFRAME_FORMAT_UNKNOWN, 7, 2, 0.25, 3},
                {PP_VIDEOFRAME_FORMAT_BGRA, 1, 1, 9.0, 4}};
  for (const auto& p : pushed) {
    pp_stub::ScriptedFrame frame;
    frame.format = p.format;
    frame.width = p.width;
    frame.height = p.height;
    frame.timestamp = p.timestamp;
    frame.data.assign(p.bytes, 42);
    // Each push returns true, even the third, which finds no free buffer and is dropped.
    ASSERT_TRUE(pp_stub::PushFrame(track, frame));
  }
  pp_stub::TrackReport report = pp_stub::ReportTrack(track);
  EXPECT_EQ(report.waiting, 2);
  EXPECT_EQ(report.dropped, 1u) << "two buffers: the third push is dropped";
  for (size_t i = 0; i < 2; ++i) {
    track.GetFrame(Next());
    ASSERT_TRUE(WaitForFrames(i + 1));
    const pp::VideoFrame& frame = sink_.frames[i];
    pp::Size size;
    ASSERT_TRUE(frame.GetSize(&size));
    EXPECT_EQ(size, pp::Size(pushed[i].width, pushed[i].height));
    EXPECT_EQ(frame.GetFormat(), pushed[i].format);
    // Pushed stamps pass through as given, not paced by the clock.
    EXPECT_EQ(frame.GetTimestamp(), pushed[i].timestamp);
    EXPECT_EQ(frame.GetDataBufferSize(), pushed[i].bytes);
  }

  pp_stub::ScriptedFrame bad;
  bad.format = PP_VIDEOFRAME_FORMAT_I420;
  bad.width = bad.height = 4;
  bad.data.assign(23, 0);  // one short of 24
  // I420 at 4x4 needs 16 + 2 * 2 * 2 = 24 bytes, so 23 is refused.
  EXPECT_FALSE(pp_stub::PushFrame(track, bad));
  bad.width = -1;
  bad.format = PP_VIDEOFRAME_FORMAT_UNKNOWN;
  // A negative width is refused even for a format of no known layout.
  EXPECT_FALSE(pp_stub::PushFrame(track, bad));
  pp_stub::ScriptedBuffer sound;
  sound.samples.assign(2, 0);
  EXPECT_FALSE(pp_stub::PushBuffer(track, sound)) << "a video track takes no sound";
}

TEST_F(MediaTrackTest, ScriptedSoundKeepsGapsOverlapsChannelsAndLength) {
  pp::MediaStreamAudioTrack track(pp_stub::CreateTrack(Scripted("audio", "a")));
  const struct {
    int32_t rate, channels;
    double timestamp;
    size_t frames;
  } pushed[] = {{48000, 1, 0.0, 20000}, {48000, 1, 0.75, 12000}, {22050, 3, 0.7, 5}};
  // The second buffer starts at 0.75 s though the first lasted only 20000 / 48000 s, leaving a
  // gap, and the third goes back to 0.7 s at another rate.
  for (const auto& p : pushed) {
    pp_stub::ScriptedBuffer buffer;
    buffer.sample_rate = p.rate;
    buffer.channels = p.channels;
    buffer.timestamp = p.timestamp;
    for (size_t i = 0; i < p.frames * size_t(p.channels); ++i) {
      // Each sample holds its index, so the last one shows the whole length arrived.
      buffer.samples.push_back(int16_t(i));
    }
    ASSERT_TRUE(pp_stub::PushBuffer(track, buffer));
  }
  std::vector<pp::AudioBuffer> buffers;
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(NextBuffer(track, &buffers));
    const pp::AudioBuffer& buffer = buffers[i];
    EXPECT_EQ(buffer.GetSampleRate(), pushed[i].rate);
    EXPECT_EQ(buffer.GetNumberOfChannels(), uint32_t(pushed[i].channels));
    EXPECT_EQ(buffer.GetNumberOfSamples(), pushed[i].frames * pushed[i].channels)
        << "samples of all channels";
    EXPECT_EQ(buffer.GetTimestamp(), pushed[i].timestamp);
    const int16_t* samples = static_cast<const int16_t*>(buffers[i].GetDataBuffer());
    EXPECT_EQ(samples[buffer.GetNumberOfSamples() - 1], int16_t(buffer.GetNumberOfSamples() - 1));
  }
  EXPECT_EQ(track.RecycleBuffer(buffers[0]), PP_OK);
  const int16_t* recycled = static_cast<const int16_t*>(buffers[0].GetDataBuffer());
  // Recycling writes 0xDB into every byte, so each int16 sample reads 0xDBDB.
  EXPECT_EQ(uint16_t(recycled[19999]), 0xDBDB) << "poisoned";
  // Zero channels and nine channels are both refused.
  for (int32_t channels : {0, 9}) {
    pp_stub::ScriptedBuffer bad;
    bad.channels = channels;
    bad.samples.assign(18, 0);
    EXPECT_FALSE(pp_stub::PushBuffer(track, bad)) << channels;
  }
}

// A frame of no known format may carry no pixels and a sound buffer no
// samples; recycling them (which poisons what they hold) must work as for
// any other, and the buffer they took must come back to the track.
TEST_F(MediaTrackTest, EmptyFramesAndBuffersAreRecycledAndFreeTheirBuffer) {
  pp::MediaStreamVideoTrack video(pp_stub::CreateTrack(Scripted("video", "empty")));
  SetBufferedFrames(video, 1);
  // Frames of no known format carry no bytes, whether 0x0 or 7x2.
  const struct { int32_t width, height; } sizes[] = {{0, 0}, {7, 2}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    pp_stub::ScriptedFrame frame;
    frame.format = PP_VIDEOFRAME_FORMAT_UNKNOWN;
    frame.width = size.width;
    frame.height = size.height;
    // With one buffer, this push finds it free only because the previous frame was recycled.
    ASSERT_TRUE(pp_stub::PushFrame(video, frame));
    const size_t before = sink_.Count();
    ASSERT_EQ(video.GetFrame(Next()), PP_OK_COMPLETIONPENDING);
    ASSERT_TRUE(WaitForFrames(before + 1));
    ASSERT_EQ(sink_.results.back(), PP_OK);
    EXPECT_EQ(sink_.frames.back().GetDataBufferSize(), 0u);
    EXPECT_EQ(video.RecycleFrame(sink_.frames.back()), PP_OK);
  }
  pp_stub::TrackReport report = pp_stub::ReportTrack(video);
  EXPECT_EQ(report.recycled, 2u);
  EXPECT_EQ(report.dropped, 0u) << "one buffer, each push found it free again";

  pp::MediaStreamAudioTrack audio(pp_stub::CreateTrack(Scripted("audio", "empty")));
  std::vector<pp::AudioBuffer> buffers;
  for (int32_t channels : {1, 2}) {
    SCOPED_TRACE(channels);
    pp_stub::ScriptedBuffer buffer;
    buffer.channels = channels;  // and no samples
    ASSERT_TRUE(pp_stub::PushBuffer(audio, buffer));
    ASSERT_TRUE(NextBuffer(audio, &buffers));
    EXPECT_EQ(buffers.back().GetNumberOfSamples(), 0u);
    EXPECT_EQ(audio.RecycleBuffer(buffers.back()), PP_OK);
  }
  report = pp_stub::ReportTrack(audio);
  EXPECT_EQ(report.recycled, 2u);
  EXPECT_EQ(report.out, 0);
}

TEST_F(MediaTrackTest, BlockingFormsOffTheMainThreadDeliverSoundOnTheClock) {
  pp_stub::UseManualClock();
  pp_stub::TrackSpec spec;
  spec.kind = "audio";
  spec.id = "tone";
  pp::MediaStreamAudioTrack track(pp_stub::CreateTrack(spec));
  pp::AudioBuffer buffer;
  // The blocking request is refused on the main thread.
  EXPECT_EQ(track.GetBuffer(pp::CompletionCallbackWithOutput<pp::AudioBuffer>(&buffer)),
            PP_ERROR_BLOCKS_MAIN_THREAD);
  std::atomic<int> received{0};
  std::thread worker([&] {
    // Twenty buffers of 250 ms.
    const int32_t attributes[] = {PP_MEDIASTREAMAUDIOTRACK_ATTRIB_BUFFERS, 20,
                                  PP_MEDIASTREAMAUDIOTRACK_ATTRIB_DURATION, 250, 0};
    EXPECT_EQ(track.Configure(attributes, pp::BlockUntilComplete()), PP_OK);
    for (int i = 0; i < 2; ++i) {
      pp::AudioBuffer got;
      EXPECT_EQ(track.GetBuffer(pp::CompletionCallbackWithOutput<pp::AudioBuffer>(&got)), PP_OK);
      EXPECT_EQ(got.GetSampleRate(), PP_AUDIOBUFFER_SAMPLERATE_48000);
      EXPECT_EQ(got.GetNumberOfChannels(), 2u);
      EXPECT_EQ(got.GetNumberOfSamples(), 12000u * 2) << "samples of all channels";
      EXPECT_EQ(got.GetDataBufferSize(), 12000u * 2 * 2);
      EXPECT_DOUBLE_EQ(got.GetTimestamp(), 0.25 * i);
      const int16_t* samples = static_cast<const int16_t*>(got.GetDataBuffer());
      // Samples 2 and 3 are the two channels of frame 1, which must match.
      EXPECT_EQ(samples[2], samples[3]) << "both channels carry the tone";
      EXPECT_EQ(track.RecycleBuffer(got), PP_OK);
      ++received;
    }
  });
  // Buffer 0 is captured at configure time, so the first blocking GetBuffer returns at once.
  ASSERT_TRUE(pp_stub::RunUntil([&] { return received == 1; }, 5000)) << "buffer 0 at once";
  ASSERT_TRUE(pp_stub::RunUntil([&] { return pp_stub::ReportTrack(track).request_pending; }, 5000));
  // 0.3 s passes the 0.25 s capture, which lets the second blocking call return.
  ASSERT_TRUE(pp_stub::AdvanceClock(0.3));
  worker.join();
  EXPECT_EQ(received, 2);
}

}  // namespace
