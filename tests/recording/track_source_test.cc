// The track-fed source's worker threads go when its session ends, not only
// when the source itself goes.
#include <memory>

#include <gtest/gtest.h>

#include "media_stream_manager.h"
#include "media_streams_encoding_source.h"
#include "module/base_instance.h"
#include "pp_stub/browser.h"
#include "support/thread_count.h"

namespace {

class TestInstance : public BaseInstance {
 public:
  explicit TestInstance(PP_Instance instance) : BaseInstance(instance) {}
};

TEST(TrackSourceTest, EndStopsTheWorkers) {
  pp_stub::MainThreadScope main_thread;
  TestInstance instance(1);
  boost::shared_ptr<MediaStreamsEncodingSource> source = MediaStreamsEncodingSource::Create(
      std::make_shared<TrackRequestRegistry>(), nullptr, nullptr);
  // Counted from here: a sanitizer may start a thread of its own with the
  // first thread the process makes.
  const int running = vantle_test::ThreadCount();
  ASSERT_EQ(source->End().code, 0);
  EXPECT_EQ(vantle_test::ThreadCountOnceSettledAt(running - 2), running - 2);
}

}  // namespace
