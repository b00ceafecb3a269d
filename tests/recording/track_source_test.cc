// The track-fed source's worker threads go when its session ends, not only
// when the source itself goes.
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "media_stream_manager.h"
#include "media_streams_encoding_source.h"
#include "module/base_instance.h"
#include "pp_stub/browser.h"

namespace {

class TestInstance : public BaseInstance {
 public:
  explicit TestInstance(PP_Instance instance) : BaseInstance(instance) {}
};

int Threads() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

// A joined thread may stay listed for a moment while the system finishes
// its exit: the count once it is `expected`, or after ten seconds.
int ThreadsOnceSettledAt(int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int count = Threads();
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    count = Threads();
  }
  return count;
}

TEST(TrackSourceTest, EndStopsTheWorkers) {
  pp_stub::MainThreadScope main_thread;
  TestInstance instance(1);
  boost::shared_ptr<MediaStreamsEncodingSource> source = MediaStreamsEncodingSource::Create(
      std::make_shared<TrackRequestRegistry>(), nullptr, nullptr);
  // Counted from here: a sanitizer may start a thread of its own with the
  // first thread the process makes.
  const int running = Threads();
  ASSERT_EQ(source->End().code, 0);
  EXPECT_EQ(ThreadsOnceSettledAt(running - 2), running - 2);
}

}  // namespace
