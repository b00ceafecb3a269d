// Track frames and the pools their pixel buffers come from: a frame, or a
// buffer taken from a pool, may outlive whoever made the pool (the source
// and the manager let go when a session ends while the video writer still
// holds its last frame).
#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "buffer_pool.h"
#include "media_stream_video_frame.h"
#include "module/image_utils.h"
#include "pp_stub/browser.h"
#include "pp_stub/tracks.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/media_stream_video_track.h"
#include "sdk_util/scoped_ref.h"

namespace {

using Pool = BufferPool<unsigned char>;

TEST(BufferPoolOwnershipTest, ABufferTakenFromAPoolKeepsThePoolUntilItIsBack) {
  boost::shared_ptr<Pool> pool = boost::make_shared<Pool>(64);
  const boost::weak_ptr<Pool> alive = pool;
  boost::shared_ptr<BufferRef<unsigned char>> first = pool->Take();
  boost::shared_ptr<BufferRef<unsigned char>> second = pool->Take();
  boost::shared_ptr<BufferRef<unsigned char>> grown = pool->Take();  // the pool grows
  pool.reset();  // the pool's maker lets go first
  ASSERT_FALSE(alive.expired());
  for (auto* ref : {first.get(), second.get(), grown.get()}) {
    std::fill(ref->data(), ref->data() + 64, 0x5A);  // still ours to write
  }
  first.reset();
  grown.reset();
  EXPECT_EQ(alive.lock()->FreeCount(), 2u);
  second.reset();  // the last buffer back: the pool goes with it
  EXPECT_TRUE(alive.expired());
}

void Delivered(void* user_data, int32_t result) { *static_cast<int32_t*>(user_data) = result; }

TEST(MediaStreamVideoFrameTest, AConvertedFrameOutlivesTheMakerOfItsPools) {
  pp_stub::MainThreadScope main_thread;
  pp_stub::TrackSpec spec;
  spec.id = "cam";
  spec.source = "script";
  const pp::Resource resource = pp_stub::CreateTrack(spec);
  ASSERT_FALSE(resource.is_null());
  pp::MediaStreamVideoTrack track(resource);

  const int width = 16, height = 8;
  pp_stub::ScriptedFrame pushed;
  pushed.width = width;
  pushed.height = height;
  pushed.data = pp_stub::BarsFrameData(PP_VIDEOFRAME_FORMAT_I420, width, height, 0);
  ASSERT_TRUE(pp_stub::PushFrame(resource, pushed));
  pp::VideoFrame delivered;
  int32_t result = PP_OK_COMPLETIONPENDING;
  ASSERT_EQ(track.GetFrame(
                pp::CompletionCallbackWithOutput<pp::VideoFrame>(&Delivered, &result, &delivered)),
            PP_OK_COMPLETIONPENDING);
  ASSERT_TRUE(pp_stub::RunUntil([&] { return result != PP_OK_COMPLETIONPENDING; }, 10000));
  ASSERT_EQ(result, PP_OK);

  // Pools for the recording's size, as the source makes them.
  boost::shared_ptr<Pool> rgba =
      boost::make_shared<Pool>(ImageUtils::GetRGBAAllocationSize(width, height));
  boost::shared_ptr<Pool> yuv =
      boost::make_shared<Pool>(ImageUtils::GetYUVAllocationSize(width, height));
  const boost::weak_ptr<Pool> rgbaAlive = rgba, yuvAlive = yuv;
  sdk_util::ScopedRef<MediaStreamVideoFrame> frame(
      new MediaStreamVideoFrame(delivered, track, rgba, yuv));
  delivered = pp::VideoFrame();
  rgba.reset();  // the session has ended: source and manager let go
  yuv.reset();

  const uint8_t* pixels = frame->buffer();
  ASSERT_NE(pixels, nullptr);
  std::vector<uint8_t> copy(pixels, pixels + width * height * 4);
  EXPECT_EQ(copy[3], 255);             // opaque RGBA
  EXPECT_EQ(frame->buffer(), pixels);  // converted once
  EXPECT_FALSE(rgbaAlive.expired());

  frame.reset();  // the writer lets go last
  EXPECT_TRUE(rgbaAlive.expired());
  EXPECT_TRUE(yuvAlive.expired());
  const pp_stub::TrackReport report = pp_stub::ReportTrack(resource);
  EXPECT_EQ(report.out, 0);
  EXPECT_EQ(report.recycled, 1u);
}

}  // namespace
