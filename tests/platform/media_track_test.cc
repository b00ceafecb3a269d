#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pp_stub/browser.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/media_stream_audio_track.h"
#include "ppapi/cpp/media_stream_video_track.h"
#include "ppapi/cpp/var.h"
#include "ppapi/utility/completion_callback_factory.h"

namespace {

pp_stub::TrackSpec Video(const char* format) {
  pp_stub::TrackSpec spec;
  spec.id = std::string("v-") + format;
  spec.width = 6;
  spec.height = 4;
  spec.format = format;
  spec.realtime = false;
  return spec;
}

struct FrameSink {
  std::vector<pp::VideoFrame> frames;
  std::vector<int32_t> results;
  void OnFrame(int32_t result, const pp::VideoFrame& frame) {
    results.push_back(result);
    frames.push_back(frame);
  }
};

class MediaTrackTest : public ::testing::Test {
 protected:
  pp_stub::MainThreadScope main_thread_;
  FrameSink sink_;
  pp::CompletionCallbackFactory<FrameSink> factory_{&sink_};
};

TEST_F(MediaTrackTest, TracksAreRecognisedByKind) {
  pp::Resource video = pp_stub::CreateTrack(Video("I420"));
  pp_stub::TrackSpec audio_spec;
  audio_spec.kind = "audio";
  pp::Resource audio = pp_stub::CreateTrack(audio_spec);
  EXPECT_TRUE(pp::MediaStreamVideoTrack::IsMediaStreamVideoTrack(video));
  EXPECT_FALSE(pp::MediaStreamVideoTrack::IsMediaStreamVideoTrack(audio));
  EXPECT_TRUE(pp::MediaStreamAudioTrack::IsMediaStreamAudioTrack(audio));
  EXPECT_FALSE(pp::MediaStreamAudioTrack::IsMediaStreamAudioTrack(pp::Resource()));
  EXPECT_EQ(pp::Var(video).AsResource(), video) << "a track travels inside a value";
  EXPECT_EQ(pp_stub::CreateTrack(Video("I420")), video) << "the same id is the same track";
  EXPECT_EQ(pp::MediaStreamVideoTrack(video).GetId(), "v-I420");
  pp_stub::TrackSpec bad = Video("NV12");
  EXPECT_TRUE(pp_stub::CreateTrack(bad).is_null());
}

TEST_F(MediaTrackTest, FramesArriveLaterOnTheRequestingLoopInEveryFormat) {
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
    sink_ = FrameSink();
    pp::MediaStreamVideoTrack track(pp_stub::CreateTrack(Video(c.format)));
    EXPECT_EQ(track.GetFrame(factory_.NewCallbackWithOutput(&FrameSink::OnFrame)),
              PP_OK_COMPLETIONPENDING);
    EXPECT_EQ(track.GetFrame(factory_.NewCallbackWithOutput(&FrameSink::OnFrame)),
              PP_ERROR_INPROGRESS);
    EXPECT_TRUE(sink_.frames.empty());
    pp_stub::RunUntil([&] { return sink_.frames.size() == 1; }, 5000);
    ASSERT_EQ(sink_.results, std::vector<int32_t>{PP_OK});
    pp::VideoFrame frame = sink_.frames[0];
    pp::Size size;
    ASSERT_TRUE(frame.GetSize(&size));
    EXPECT_EQ(size, pp::Size(6, 4));
    EXPECT_EQ(frame.GetFormat(), c.value);
    EXPECT_EQ(frame.GetDataBufferSize(), c.bytes);
    EXPECT_EQ(frame.GetTimestamp(), 0.0);
    const uint8_t* data = static_cast<const uint8_t*>(frame.GetDataBuffer());
    pictures.emplace_back(data, data + frame.GetDataBufferSize());
    EXPECT_EQ(track.RecycleFrame(frame), PP_OK);
    EXPECT_EQ(track.RecycleFrame(frame), PP_ERROR_BADRESOURCE);
  }
  // The same picture in both YUV layouts: the chroma planes change places.
  EXPECT_TRUE(std::equal(pictures[0].begin(), pictures[0].begin() + 24, pictures[1].begin()));
  EXPECT_TRUE(
      std::equal(pictures[0].begin() + 24, pictures[0].begin() + 30, pictures[1].begin() + 30));
}

TEST_F(MediaTrackTest, FramesOutAreBoundedByTheBufferedFrameCount) {
  pp::MediaStreamVideoTrack track(pp_stub::CreateTrack(Video("I420")));
  const int32_t attributes[] = {PP_MEDIASTREAMVIDEOTRACK_ATTRIB_BUFFERED_FRAMES, 2,
                                PP_MEDIASTREAMVIDEOTRACK_ATTRIB_NONE};
  std::vector<int32_t> configured;
  EXPECT_EQ(track.Configure(attributes, pp_stub::MakeCallback(
                                            [&](int32_t result) { configured.push_back(result); })),
            PP_OK_COMPLETIONPENDING);
  pp_stub::RunUntilIdle();
  EXPECT_EQ(configured, std::vector<int32_t>{PP_OK});
  for (int i = 0; i < 3; ++i) {
    track.GetFrame(factory_.NewCallbackWithOutput(&FrameSink::OnFrame));
    pp_stub::RunUntil([&] { return sink_.frames.size() == size_t(i + 1); }, i < 2 ? 5000 : 50);
  }
  ASSERT_EQ(sink_.frames.size(), 2u) << "the third frame waits for a recycled one";
  track.RecycleFrame(sink_.frames[0]);
  pp_stub::RunUntil([&] { return sink_.frames.size() == 3; }, 5000);
  ASSERT_EQ(sink_.frames.size(), 3u);
  EXPECT_DOUBLE_EQ(sink_.frames[2].GetTimestamp(), 2.0 / 30.0);
  const int32_t unknown[] = {99, 1, PP_MEDIASTREAMVIDEOTRACK_ATTRIB_NONE};
  EXPECT_EQ(track.Configure(unknown, pp_stub::MakeCallback([](int32_t) {})), PP_ERROR_BADARGUMENT);
}

TEST_F(MediaTrackTest, CloseAbortsTheOutstandingRequest) {
  pp::MediaStreamVideoTrack track(pp_stub::CreateTrack(Video("BGRA")));
  const int32_t one[] = {PP_MEDIASTREAMVIDEOTRACK_ATTRIB_BUFFERED_FRAMES, 1, 0};
  track.Configure(one, pp_stub::MakeCallback([](int32_t) {}));
  track.GetFrame(factory_.NewCallbackWithOutput(&FrameSink::OnFrame));
  pp_stub::RunUntil([&] { return sink_.frames.size() == 1; }, 5000);
  track.GetFrame(factory_.NewCallbackWithOutput(&FrameSink::OnFrame));  // held back
  track.Close();
  EXPECT_TRUE(track.HasEnded());
  pp_stub::RunUntil([&] { return sink_.results.size() == 2; }, 5000);
  EXPECT_EQ(sink_.results, (std::vector<int32_t>{PP_OK, PP_ERROR_ABORTED}));
  EXPECT_EQ(track.GetFrame(factory_.NewCallbackWithOutput(&FrameSink::OnFrame)), PP_ERROR_FAILED);
}

TEST_F(MediaTrackTest, BlockingFormsOffTheMainThreadDeliverSoundAtOnce) {
  pp_stub::TrackSpec spec;
  spec.kind = "audio";
  spec.realtime = false;
  pp::MediaStreamAudioTrack track(pp_stub::CreateTrack(spec));
  pp::AudioBuffer buffer;
  EXPECT_EQ(track.GetBuffer(pp::CompletionCallbackWithOutput<pp::AudioBuffer>(&buffer)),
            PP_ERROR_BLOCKS_MAIN_THREAD);
  std::thread worker([&] {
    const int32_t attributes[] = {PP_MEDIASTREAMAUDIOTRACK_ATTRIB_BUFFERS, 20,
                                  PP_MEDIASTREAMAUDIOTRACK_ATTRIB_DURATION, 250,
                                  PP_MEDIASTREAMAUDIOTRACK_ATTRIB_NONE};
    EXPECT_EQ(track.Configure(attributes, pp::BlockUntilComplete()), PP_OK);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(track.GetBuffer(pp::CompletionCallbackWithOutput<pp::AudioBuffer>(&buffer)), PP_OK);
      EXPECT_EQ(buffer.GetSampleRate(), PP_AUDIOBUFFER_SAMPLERATE_48000);
      EXPECT_EQ(buffer.GetNumberOfChannels(), 2u);
      EXPECT_EQ(buffer.GetNumberOfSamples(), 12000u * 2) << "samples of all channels";
      EXPECT_EQ(buffer.GetDataBufferSize(), 12000u * 2 * 2);
      EXPECT_DOUBLE_EQ(buffer.GetTimestamp(), 0.25 * i);
      EXPECT_EQ(track.RecycleBuffer(buffer), PP_OK);
    }
  });
  worker.join();
  const int16_t* samples = static_cast<const int16_t*>(buffer.GetDataBuffer());
  EXPECT_EQ(samples[0], samples[1]) << "both channels carry the tone";
}

}  // namespace
