// The capture tracks behind pp::MediaStreamVideoTrack and
// pp::MediaStreamAudioTrack, and the frames and sound buffers they deliver.
// pp_stub/tracks.h tells how they behave.
#ifndef PLATFORM_SRC_MEDIA_TRACK_H_
#define PLATFORM_SRC_MEDIA_TRACK_H_

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "browser_clock.h"
#include "message_loop_impl.h"
#include "pp_stub/resource_object.h"
#include "pp_stub/tracks.h"
#include "ppapi/c/ppb_video_frame.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/size.h"

namespace pp_stub {

// The largest side of a synthetic track's pictures.
constexpr int32_t kMaxTrackSide = 4096;

class TrackImpl;

// A frame or sound buffer. Once delivered it knows its track, so that it can
// give itself back when its last reference goes without a recycle.
class TrackItem : public ResourceObject {
 public:
  ~TrackItem() override;

  // Marks the item as delivered by `track`.
  void SetOwner(const std::shared_ptr<TrackImpl>& track) { owner_ = track; }
  // Marks the item as recycled; false when it was recycled before.
  bool MarkReturned() { return !returned_.exchange(true); }
  // Overwrites the payload with kRecycledByte.
  virtual void Poison() = 0;

 private:
  std::weak_ptr<TrackImpl> owner_;
  std::atomic<bool> returned_{false};
};

struct VideoFrameImpl : TrackItem {
  void Poison() override;

  PP_VideoFrame_Format format = PP_VIDEOFRAME_FORMAT_UNKNOWN;
  pp::Size size;
  double timestamp = 0.0;
  std::vector<uint8_t> data;
};

struct AudioBufferImpl : TrackItem {
  void Poison() override;

  double timestamp = 0.0;
  int32_t sample_rate = 0;
  int32_t channels = 0;
  std::vector<int16_t> samples;  // interleaved
};

class TrackImpl : public ResourceObject,
                  public Pacer,
                  public std::enable_shared_from_this<TrackImpl> {
 public:
  // Writes the delivered item (null on failure) into the request's output.
  using Output = std::function<void(const pp::Resource&)>;

  // A new track, known to the clock.
  static std::shared_ptr<TrackImpl> Create(const TrackSpec& spec);

  bool is_video() const { return is_video_; }
  const std::string& id() const { return id_; }

  // The platform calls.
  int32_t Configure(const int32_t attributes[], const pp::CompletionCallback& callback);
  int32_t GetAttrib(int32_t attribute, int32_t* value);
  bool HasEnded();
  int32_t Request(Output output, const pp::CompletionCallback& callback);
  int32_t Recycle(const pp::Resource& item);
  void Close();

  // The controls of pp_stub/tracks.h.
  void FailNextConfigure(FailWhen when, int32_t code);
  void FailNextRequest(FailWhen when, int32_t code);
  bool Push(std::shared_ptr<TrackItem> item);
  TrackReport Report();

  // An item this track delivered lost its last reference unrecycled.
  void Released(PP_Resource item);

  // Pacer: a real-time synthetic track captures on the clock.
  double NextDue() override;
  void ActAt(double due) override;
  void ClockModeChanged(bool manual, double now) override;

 private:
  struct Failure {
    bool armed = false;
    FailWhen when = FailWhen::kAtOnce;
    int32_t code = 0;
  };
  struct Pending {
    bool active = false;
    uint64_t serial = 0;
    Output output;
    pp::CompletionCallback callback;
    std::weak_ptr<MessageLoopImpl> loop;
    int32_t failure = 0;  // completes with this and no item when not 0
  };
  // A capture waiting in a buffer: a synthetic frame by number, or a pushed
  // item.
  struct Capture {
    uint64_t index = 0;
    std::shared_ptr<TrackItem> item;
  };
  // Holds lock_; work deferred meanwhile (posting to a loop, running or
  // releasing callbacks, all of which may come back into the track) runs
  // after the lock is released.
  class Section;
  friend struct DeliveryTicket;
  enum class DeliveryKind { kNow, kWhenDue };

  explicit TrackImpl(const TrackSpec& spec);

  // Configure and requests refuse the same callers: any once the track has
  // ended, the blocking form on the main thread, and the callback form on a
  // thread without a loop, which `loop` receives otherwise.
  int32_t RefuseCallerLocked(bool blocking, std::shared_ptr<MessageLoopImpl>* loop);
  bool synthetic() const { return spec_.source == "synthetic"; }
  bool paced() const { return synthetic() && spec_.realtime; }
  double PeriodLocked() const;
  double DueLocked(uint64_t index) const { return start_ + PeriodLocked() * double(index); }
  bool HasFreeBufferLocked() const;
  // Sets the moment of capture 0 (once): the first Configure, or the first
  // request of a track that was never configured.
  void StartLocked();
  // Takes in every capture of a real-time synthetic track due by now.
  void CatchUpLocked();
  // Posts a delivery attempt for the waiting request when there is
  // something to deliver, or (real time) for when the next capture is due.
  void ScheduleLocked(Section& section);
  void PostDeliveryLocked(DeliveryKind kind, int64_t delay_ms, Section& section);
  // Runs on the requesting thread's loop.
  void Deliver(uint64_t serial, DeliveryKind kind);
  // The loop dropped a delivery attempt unrun, or refused it.
  void DeliveryDropped(uint64_t serial, DeliveryKind kind);
  // Gives up the waiting request when its loop is gone; true when it did.
  bool AbandonIfLoopGoneLocked(Section& section);
  void AbandonLocked(Section& section);
  // Delivers the oldest capture waiting (a track that is not real time
  // captures one on demand when a buffer is free); null when there is none.
  pp::Resource TakeNextLocked();
  pp::Resource MaterialiseLocked(Capture capture);
  int32_t RequestBlocking(Section& section, const Output& output);

  const bool is_video_;
  const std::string id_;
  TrackSpec spec_;  // Configure changes it
  std::mutex lock_;
  std::condition_variable changed_;  // for blocking requests
  int32_t buffers_ = 4;
  int32_t duration_ms_ = 10;
  int32_t configured_ = 0;
  bool started_ = false;
  double start_ = 0.0;         // clock reading of capture 0 (StartLocked)
  uint64_t next_capture_ = 0;  // synthetic: the number of the next frame
  std::deque<Capture> waiting_;
  std::set<PP_Resource> out_;
  Pending pending_;
  uint64_t next_serial_ = 0;
  // The request whose delivery attempt is on its way to its loop, by kind
  // (0: none).
  uint64_t posted_now_ = 0;
  uint64_t posted_when_due_ = 0;
  bool blocking_waiter_ = false;  // a blocking request waits
  Failure fail_configure_;
  Failure fail_request_;
  bool closed_ = false;
  uint64_t captured_ = 0, dropped_ = 0, delivered_ = 0, recycled_ = 0, released_ = 0,
           abandoned_ = 0;
};

// The track behind a resource, or null.
TrackImpl* TrackOf(const pp::Resource& resource);
// The same, when it is a video (or an audio) track.
TrackImpl* TrackOfKind(const pp::Resource& resource, bool video);

}  // namespace pp_stub

#endif  // PLATFORM_SRC_MEDIA_TRACK_H_
