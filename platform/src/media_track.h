// The synthetic capture tracks behind pp::MediaStreamVideoTrack and
// pp::MediaStreamAudioTrack, and the frames and buffers they deliver.
#ifndef PLATFORM_SRC_MEDIA_TRACK_H_
#define PLATFORM_SRC_MEDIA_TRACK_H_

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "message_loop_impl.h"
#include "pp_stub/browser.h"
#include "pp_stub/resource_object.h"
#include "ppapi/c/ppb_video_frame.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/size.h"

namespace pp_stub {

struct VideoFrameImpl : ResourceObject {
  PP_VideoFrame_Format format = PP_VIDEOFRAME_FORMAT_UNKNOWN;
  pp::Size size;
  double timestamp = 0.0;
  std::vector<uint8_t> data;
};

struct AudioBufferImpl : ResourceObject {
  double timestamp = 0.0;
  int32_t sample_rate = 0;
  int32_t channels = 0;
  std::vector<int16_t> samples;  // interleaved
};

class TrackImpl : public ResourceObject, public std::enable_shared_from_this<TrackImpl> {
 public:
  using Clock = std::chrono::steady_clock;
  using Output = std::function<void(const pp::Resource&)>;

  explicit TrackImpl(const TrackSpec& spec);

  bool is_video() const { return is_video_; }
  const TrackSpec& spec() const { return spec_; }

  int32_t Configure(const int32_t attributes[], const pp::CompletionCallback& callback);
  int32_t GetAttrib(int32_t attribute, int32_t* value);
  bool HasEnded();
  // Delivers the next frame or buffer to `output`, then runs the callback.
  int32_t Request(Output output, const pp::CompletionCallback& callback);
  int32_t Recycle(const pp::Resource& item);
  void Close();

 private:
  struct Pending {
    bool active = false;
    Output output;
    pp::CompletionCallback callback;
    std::shared_ptr<MessageLoopImpl> loop;
  };

  Clock::time_point DueLocked(uint64_t index) const;
  // Posts a delivery attempt to the pending request's loop for when the next
  // item is due.
  void ScheduleLocked();
  void Deliver();
  // Makes the next item and counts it as out; needs lock_.
  pp::Resource TakeNextLocked();
  pp::Resource MakeFrame(uint64_t index) const;
  pp::Resource MakeBuffer(uint64_t index) const;

  const bool is_video_;
  TrackSpec spec_;
  std::mutex lock_;
  std::condition_variable changed_;
  int32_t max_out_;           // frames or buffers out at once
  int32_t duration_ms_ = 10;  // sound per buffer
  bool started_ = false;
  Clock::time_point start_;
  uint64_t next_index_ = 0;
  std::set<PP_Resource> out_;
  Pending pending_;
  bool closed_ = false;
};

}  // namespace pp_stub

#endif  // PLATFORM_SRC_MEDIA_TRACK_H_
