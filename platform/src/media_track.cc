/*
 * Simulates a capture device track that turns due captures into video frames or audio buffers for
 * one request at a time. Paced tracks accrue captures by the clock in CatchUpLocked. Captures fill
 * the free buffers, where a buffer counts as taken while waiting or held by the page, and the
 * surplus is dropped. A request is either a blocking wait on `changed_` or a Pending answered by a
 * DeliveryTicket posted to the requester's message loop. Recycle, Released, Push and Close free
 * buffers or end the track and reschedule delivery. All state sits under `lock_`. Section defers
 * posts, callbacks and releases until the lock is dropped, because those can re-enter the track.
 */
#include "media_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pp_stub/browser.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_media_stream_audio_track.h"
#include "ppapi/c/ppb_media_stream_video_track.h"

namespace pp_stub {

namespace {

// An unknown name maps to PP_VIDEOFRAME_FORMAT_UNKNOWN.
PP_VideoFrame_Format FormatOf(const std::string& name) {
  if (name == "I420") return PP_VIDEOFRAME_FORMAT_I420;
  if (name == "YV12") return PP_VIDEOFRAME_FORMAT_YV12;
  if (name == "BGRA") return PP_VIDEOFRAME_FORMAT_BGRA;
  return PP_VIDEOFRAME_FORMAT_UNKNOWN;
}

const char* FormatName(int32_t format) {
  switch (format) {
    case PP_VIDEOFRAME_FORMAT_YV12: return "YV12";
    case PP_VIDEOFRAME_FORMAT_I420: return "I420";
    // Any format other than YV12 or I420 is named BGRA.
    default: return "BGRA";
  }
}

}  // namespace

// Scoped holder of `lock_` that collects actions to run once the lock is released. This is how
// code under the lock posts tasks or drops objects whose destructors call back into the track.
class TrackImpl::Section {
 public:
  explicit Section(std::mutex& lock) : hold_(lock) {}
  ~Section() {
    // The lock may already have been released by hand, as in Deliver, so it is unlocked only if
    // still owned.
    if (hold_.owns_lock()) hold_.unlock();
    // Actions may add actions (a refused post tells the track, which may
    // post again); run until none is left.
    while (!actions_.empty()) {
      std::vector<std::function<void()>> now;
      now.swap(actions_);
      for (auto& action : now) action();
    }
  }
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

  std::unique_lock<std::mutex>& hold() { return hold_; }
  void Later(std::function<void()> action) { actions_.push_back(std::move(action)); }

 private:
  std::unique_lock<std::mutex> hold_;
  std::vector<std::function<void()>> actions_;
};

// A delivery attempt on its way to the requesting thread's loop. Should the
// loop drop it unrun (it quit, or was destroyed) or refuse it, the last copy
// tells the track.
struct DeliveryTicket {
  // Serial and kind identify which posted attempt this is, for the track's posted_now_ and
  // posted_when_due_ checks.
  DeliveryTicket(std::weak_ptr<TrackImpl> t, uint64_t s, TrackImpl::DeliveryKind k)
      : track(std::move(t)), serial(s), kind(k) {}
  ~DeliveryTicket() {
    // A ticket whose task ran is settled. Only an unrun one reports a drop.
    if (ran) return;
    if (auto alive = track.lock()) alive->DeliveryDropped(serial, kind);
  }
  const std::weak_ptr<TrackImpl> track;
  const uint64_t serial;
  const TrackImpl::DeliveryKind kind;
  std::atomic<bool> ran{false};
};

// --- Frames and buffers -------------------------------------------------------

TrackItem::~TrackItem() {
  if (returned_) return;
  if (auto track = owner_.lock()) track->Released(id());
}

// An empty frame or buffer (no pixels, no samples) may hold no storage at
// all, and memset must not be handed a null pointer even for zero bytes.
void VideoFrameImpl::Poison() {
  if (!data.empty()) std::memset(data.data(), kRecycledByte, data.size());
}

void AudioBufferImpl::Poison() {
  if (!samples.empty()) {
    std::memset(samples.data(), kRecycledByte, samples.size() * sizeof(int16_t));
  }
}

// --- The track ----------------------------------------------------------------

std::shared_ptr<TrackImpl> TrackImpl::Create(const TrackSpec& spec) {
  // The pacer is registered with a fully built shared pointer, so it can hold the track weakly.
  std::shared_ptr<TrackImpl> track(new TrackImpl(spec));
  AddPacer(track);
  return track;
}

TrackImpl::TrackImpl(const TrackSpec& spec)
    : is_video_(spec.kind == "video"), id_(spec.id), spec_(spec) {}

double TrackImpl::PeriodLocked() const {
  // Video paces one capture per 1/fps seconds, for example 30 fps gives about 0.033 s. Audio paces
  // one per buffer duration, for example 10 ms gives 0.01 s.
  return is_video_ ? 1.0 / spec_.fps : duration_ms_ / 1000.0;
}

bool TrackImpl::HasFreeBufferLocked() const {
  // Captures waiting for delivery and items the page still holds both use up a buffer.
  return int64_t(out_.size() + waiting_.size()) < buffers_;
}

void TrackImpl::StartLocked() {
  if (started_) return;
  started_ = true;
  start_ = ClockNow();
}

void TrackImpl::CatchUpLocked() {
  if (!paced() || !started_ || closed_) return;
  const double now = ClockNow();
  if (DueLocked(next_capture_) > now) return;
  // Every capture from next_capture_ to `end` (excluded) is due. The state
  // does not change in between, so the earliest take the free buffers and
  // the rest are dropped.
  const double span = std::min((now - start_) / PeriodLocked(), 1e15);
  // The estimate is never below next_capture_ + 1, since next_capture_ itself is due.
  uint64_t end = std::max<uint64_t>(static_cast<uint64_t>(span) + 1, next_capture_ + 1);
  while (end > next_capture_ + 1 && DueLocked(end - 1) > now) --end;
  while (DueLocked(end) <= now) ++end;
  const uint64_t due = end - next_capture_;
  const uint64_t room = uint64_t(
      std::max<int64_t>(int64_t(buffers_) - int64_t(out_.size()) - int64_t(waiting_.size()), 0));
  // For example, next_capture_ 3 and end 8 give 5 due. With 4 buffers, 1 out and 1 waiting, the
  // room is 2, so captures 3 and 4 wait and 3 are dropped.
  const uint64_t taken = std::min(due, room);
  for (uint64_t i = 0; i < taken; ++i) waiting_.push_back({next_capture_ + i, nullptr});
  captured_ += taken;
  dropped_ += due - taken;
  next_capture_ = end;
}

void TrackImpl::ScheduleLocked(Section& section) {
  if (!pending_.active) return;
  // A request is ready to answer when it carries an injected failure or a capture waits. A
  // synthetic non-realtime track with a free buffer also makes one on demand.
  const bool ready = pending_.failure != 0 || !waiting_.empty() ||
                     (synthetic() && !spec_.realtime && HasFreeBufferLocked());
  if (ready) {
    // The serial already posted as kNow is not posted twice. Deliver clears the mark when the
    // ticket runs.
    if (posted_now_ != pending_.serial) PostDeliveryLocked(DeliveryKind::kNow, 0, section);
  } else if (paced() && !closed_ && HasFreeBufferLocked() && !ClockIsManual() &&
             posted_when_due_ != pending_.serial) {
    PostDeliveryLocked(DeliveryKind::kWhenDue, MillisecondsUntil(DueLocked(next_capture_)),
                       section);
  }
}

void TrackImpl::PostDeliveryLocked(DeliveryKind kind, int64_t delay_ms, Section& section) {
  std::shared_ptr<MessageLoopImpl> loop = pending_.loop.lock();
  // A loop that is gone or destroyed can never run the attempt, so the request is abandoned at
  // once.
  if (!loop || loop->IsDestroyed()) return AbandonLocked(section);
  (kind == DeliveryKind::kNow ? posted_now_ : posted_when_due_) = pending_.serial;
  auto ticket = std::make_shared<DeliveryTicket>(weak_from_this(), pending_.serial, kind);
  pp::CompletionCallback task = MakeCallback([ticket](int32_t) {
    ticket->ran = true;
    if (auto track = ticket->track.lock()) track->Deliver(ticket->serial, ticket->kind);
  });
  // A refused post drops the last copies of the ticket outside the lock,
  // which tells the track.
  section.Later([loop, task, delay_ms] { loop->Post(task, delay_ms, PP_OK); });
}

void TrackImpl::Deliver(uint64_t serial, DeliveryKind kind) {
  Section section(lock_);
  uint64_t& posted = kind == DeliveryKind::kNow ? posted_now_ : posted_when_due_;
  // Clears the mark only if it still names this serial, so a newer attempt's mark survives.
  if (posted == serial) posted = 0;
  CatchUpLocked();
  // A stale ticket for an answered or replaced request only reschedules the current one.
  if (!pending_.active || pending_.serial != serial) return ScheduleLocked(section);
  pp::Resource item;
  int32_t result = pending_.failure;
  if (result == 0) {
    item = TakeNextLocked();
    // Nothing to hand over yet: the request stays pending and a later attempt is posted.
    if (item.is_null()) return ScheduleLocked(section);
    result = PP_OK;
  }
  Pending request = std::move(pending_);
  pending_ = Pending();
  // Output and callback run unlocked, after pending_ is cleared, so the callback may issue the
  // next Request.
  section.hold().unlock();
  request.output(item);
  request.callback.Run(result);
}

void TrackImpl::DeliveryDropped(uint64_t serial, DeliveryKind kind) {
  Section section(lock_);
  uint64_t& posted = kind == DeliveryKind::kNow ? posted_now_ : posted_when_due_;
  if (posted == serial) posted = 0;
  if (!pending_.active || pending_.serial != serial) return;
  // A loop that only quit takes the attempt again and runs it when it runs
  // again; a loop that is gone cannot.
  if (!AbandonIfLoopGoneLocked(section)) ScheduleLocked(section);
}

bool TrackImpl::AbandonIfLoopGoneLocked(Section& section) {
  std::shared_ptr<MessageLoopImpl> loop = pending_.loop.lock();
  if (loop && !loop->IsDestroyed()) return false;
  AbandonLocked(section);
  return true;
}

void TrackImpl::AbandonLocked(Section& section) {
  // The request moves to the heap so its callback and output are destroyed after unlock, never
  // run. Their destructors may release items that call back into the track.
  auto gone = std::make_shared<Pending>(std::move(pending_));
  pending_ = Pending();
  ++abandoned_;
  section.Later([gone] { *gone = Pending(); });  // released unrun, unlocked
}

pp::Resource TrackImpl::TakeNextLocked() {
  // Synthetic non-realtime tracks need no clock: each take makes the next capture index when a
  // buffer is free.
  if (waiting_.empty() && synthetic() && !spec_.realtime && HasFreeBufferLocked()) {
    waiting_.push_back({next_capture_++, nullptr});
    ++captured_;
  }
  if (waiting_.empty()) return pp::Resource();
  Capture capture = std::move(waiting_.front());
  waiting_.pop_front();
  ++delivered_;
  // Counted as delivered here, although Deliver may still hand it to an output that discards it.
  return MaterialiseLocked(std::move(capture));
}

pp::Resource TrackImpl::MaterialiseLocked(Capture capture) {
  std::shared_ptr<TrackItem> item = std::move(capture.item);
  // Pushed captures carry their item. Clock captures are synthesised here from the spec and the
  // capture index.
  if (!item && is_video_) {
    auto frame = std::make_shared<VideoFrameImpl>();
    frame->format = FormatOf(spec_.format);
    frame->size = pp::Size(spec_.width, spec_.height);
    // For example, index 15 at 30 fps stamps 0.5 s.
    frame->timestamp = double(capture.index) / spec_.fps;
    frame->data = BarsFrameData(frame->format, spec_.width, spec_.height, capture.index);
    item = frame;
  } else if (!item) {
    auto buffer = std::make_shared<AudioBufferImpl>();
    // For example, 48000 Hz and 10 ms give 480 frames, so index 3 stamps 0.03 s and starts at
    // sample frame 1440. At least 1 frame is made.
    const int64_t frames = std::max<int64_t>(int64_t(spec_.sample_rate) * duration_ms_ / 1000, 1);
    buffer->sample_rate = spec_.sample_rate;
    buffer->channels = spec_.channels;
    buffer->timestamp = double(capture.index) * double(frames) / spec_.sample_rate;
    buffer->samples = ToneSamples(spec_.sample_rate, spec_.channels, spec_.frequency,
                                  int64_t(capture.index) * frames, frames);
    item = buffer;
  }
  // The owner link lets the item report Released when the page drops it unrecycled. `out_` counts
  // it against the buffers.
  item->SetOwner(shared_from_this());
  out_.insert(item->id());
  return pp::Resource(item);
}

int32_t TrackImpl::RefuseCallerLocked(bool blocking, std::shared_ptr<MessageLoopImpl>* loop) {
  if (closed_) return PP_ERROR_FAILED;
  // Returns 0 to accept. Blocking calls are accepted off the main thread. Non-blocking ones need
  // the calling thread's message loop, which is stored for the reply.
  if (blocking) return IsMainThread() ? PP_ERROR_BLOCKS_MAIN_THREAD : PP_OK;
  *loop = MessageLoopImpl::Current();
  return *loop ? PP_OK : PP_ERROR_NO_MESSAGE_LOOP;
}

int32_t TrackImpl::Configure(const int32_t attributes[], const pp::CompletionCallback& callback) {
  Section section(lock_);
  const bool blocking = callback.IsBlocking();
  std::shared_ptr<MessageLoopImpl> loop;
  if (const int32_t refused = RefuseCallerLocked(blocking, &loop)) return refused;
  TrackSpec spec = spec_;
  int32_t buffers = buffers_, duration = duration_ms_;
  // Attributes come as name/value pairs ending at a 0 name. Changes are collected in copies and
  // applied only if every pair passes.
  for (int i = 0; attributes && attributes[i] != 0; i += 2) {
    const int32_t name = attributes[i], value = attributes[i + 1];
    bool ok = true;
    if (is_video_) {
      switch (name) {
        case PP_MEDIASTREAMVIDEOTRACK_ATTRIB_BUFFERED_FRAMES:
          ok = value >= 1 && value <= 100;
          buffers = value;
          break;
        case PP_MEDIASTREAMVIDEOTRACK_ATTRIB_WIDTH:
          ok = value >= 0 && value <= kMaxTrackSide;
          // A width or height of 0 keeps the current side.
          if (value) spec.width = value;
          break;
        case PP_MEDIASTREAMVIDEOTRACK_ATTRIB_HEIGHT:
          ok = value >= 0 && value <= kMaxTrackSide;
          if (value) spec.height = value;
          break;
        case PP_MEDIASTREAMVIDEOTRACK_ATTRIB_FORMAT:
          ok = value >= 0 && value <= PP_VIDEOFRAME_FORMAT_LAST;
          if (ok && value) spec.format = FormatName(value);
          break;
        default: ok = false;
      }
    } else {
      switch (name) {
        case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_BUFFERS:
          ok = value >= 1 && value <= 100;
          buffers = value;
          break;
        case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_DURATION:
          ok = value >= 10 && value <= 10000;
          duration = value;
          break;
        case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_SAMPLE_RATE:
          ok = value >= 8000 && value <= 192000;
          spec.sample_rate = value;
          break;
        case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_SAMPLE_SIZE: ok = value == 2; break;
        case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_CHANNELS:
          ok = value == 1 || value == 2;
          spec.channels = value;
          break;
        default: ok = false;
      }
    }
    // The first bad pair rejects the whole call with nothing changed.
    if (!ok) return PP_ERROR_BADARGUMENT;
  }
  int32_t result = PP_OK;
  if (fail_configure_.armed) {
    fail_configure_.armed = false;
    // An injected failure returns at once for blocking callers or kAtOnce. Otherwise it arrives
    // through the callback, and the settings stay unchanged.
    if (blocking || fail_configure_.when == FailWhen::kAtOnce) return fail_configure_.code;
    result = fail_configure_.code;
  }
  if (result == PP_OK) {
    CatchUpLocked();  // what was due came under the old settings
    spec_ = spec;
    buffers_ = buffers;
    duration_ms_ = duration;
    ++configured_;
    // A device captures from when it is set up, not from when the page first
    // asks: what a late first request finds is what its buffers kept.
    StartLocked();
    changed_.notify_all();
    ScheduleLocked(section);
  }
  if (blocking) return result;
  // The reply is posted to the caller's loop after unlock.
  section.Later([loop, callback, result] { loop->Post(callback, 0, result); });
  return PP_OK_COMPLETIONPENDING;
}

int32_t TrackImpl::GetAttrib(int32_t attribute, int32_t* value) {
  std::lock_guard<std::mutex> hold(lock_);
  if (is_video_) {
    switch (attribute) {
      case PP_MEDIASTREAMVIDEOTRACK_ATTRIB_BUFFERED_FRAMES: *value = buffers_; return PP_OK;
      case PP_MEDIASTREAMVIDEOTRACK_ATTRIB_WIDTH: *value = spec_.width; return PP_OK;
      case PP_MEDIASTREAMVIDEOTRACK_ATTRIB_HEIGHT: *value = spec_.height; return PP_OK;
      case PP_MEDIASTREAMVIDEOTRACK_ATTRIB_FORMAT: *value = FormatOf(spec_.format); return PP_OK;
    }
  } else {
    switch (attribute) {
      case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_BUFFERS: *value = buffers_; return PP_OK;
      case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_DURATION: *value = duration_ms_; return PP_OK;
      case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_SAMPLE_RATE: *value = spec_.sample_rate; return PP_OK;
      case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_SAMPLE_SIZE: *value = 2; return PP_OK;
      case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_CHANNELS: *value = spec_.channels; return PP_OK;
    }
  }
  return PP_ERROR_BADARGUMENT;
}

bool TrackImpl::HasEnded() {
  std::lock_guard<std::mutex> hold(lock_);
  return closed_;
}

int32_t TrackImpl::Request(Output output, const pp::CompletionCallback& callback) {
  Section section(lock_);
  const bool blocking = callback.IsBlocking();
  std::shared_ptr<MessageLoopImpl> loop;
  if (const int32_t refused = RefuseCallerLocked(blocking, &loop)) return refused;
  // Only one request is outstanding at a time, blocking or not.
  if (blocking_waiter_) return PP_ERROR_INPROGRESS;
  // A pending request whose loop is gone is abandoned and replaced. A live one refuses the new
  // request.
  if (pending_.active && !AbandonIfLoopGoneLocked(section)) return PP_ERROR_INPROGRESS;
  int32_t failure = 0;
  if (fail_request_.armed) {
    fail_request_.armed = false;
    if (blocking || fail_request_.when == FailWhen::kAtOnce) return fail_request_.code;
    failure = fail_request_.code;
  }
  StartLocked();  // a track never configured starts with its first request
  CatchUpLocked();
  if (blocking) return RequestBlocking(section, output);
  // Each request gets a new serial so tickets for earlier requests are recognised as stale.
  pending_ = Pending{true, ++next_serial_, std::move(output), callback, loop, failure};
  ScheduleLocked(section);
  return PP_OK_COMPLETIONPENDING;
}

int32_t TrackImpl::RequestBlocking(Section& section, const Output& output) {
  std::unique_lock<std::mutex>& hold = section.hold();
  blocking_waiter_ = true;
  while (true) {
    CatchUpLocked();
    if (closed_) break;
    pp::Resource item = TakeNextLocked();
    if (!item.is_null()) {
      blocking_waiter_ = false;
      hold.unlock();
      output(item);
      return PP_OK;
    }
    if (paced() && HasFreeBufferLocked() && !ClockIsManual()) {
      // With the real clock, the wait wakes by itself at the next capture's due time. Otherwise
      // only a notify of `changed_` ends it.
      changed_.wait_until(hold, SteadyTimeOf(DueLocked(next_capture_)));
    } else {
      changed_.wait(hold);  // a push, a recycle, the manual clock, the end
    }
  }
  blocking_waiter_ = false;
  // Close ends the wait. Captures waiting at that moment are discarded.
  return PP_ERROR_ABORTED;
}

int32_t TrackImpl::Recycle(const pp::Resource& resource) {
  Section section(lock_);
  auto* item = dynamic_cast<TrackItem*>(resource.stub_object().get());
  CatchUpLocked();  // captures due before this moment found the buffer taken
  // Only an item this track handed out, still out and not yet returned, is accepted. MarkReturned
  // also stops its destructor from reporting Released.
  if (!item || out_.count(item->id()) == 0 || !item->MarkReturned()) return PP_ERROR_BADRESOURCE;
  out_.erase(item->id());
  ++recycled_;
  changed_.notify_all();
  std::shared_ptr<ResourceObject> keep = resource.stub_object();
  // `keep` holds the item alive so its pixels or samples can be overwritten after unlock.
  section.Later([keep] { static_cast<TrackItem*>(keep.get())->Poison(); });
  ScheduleLocked(section);
  return PP_OK;
}

void TrackImpl::Released(PP_Resource item) {
  Section section(lock_);
  CatchUpLocked();
  // An id already recycled or unknown changes nothing.
  if (out_.erase(item) == 0) return;
  ++released_;
  changed_.notify_all();
  ScheduleLocked(section);
}

void TrackImpl::Close() {
  Section section(lock_);
  if (closed_) return;
  CatchUpLocked();
  closed_ = true;
  changed_.notify_all();
  // Waiting captures are destroyed after unlock, since they may hold pushed items.
  auto dropped = std::make_shared<std::deque<Capture>>(std::move(waiting_));
  waiting_.clear();
  section.Later([dropped] { dropped->clear(); });
  if (!pending_.active) return;
  auto request = std::make_shared<Pending>(std::move(pending_));
  pending_ = Pending();
  std::shared_ptr<MessageLoopImpl> loop = request->loop.lock();
  std::weak_ptr<TrackImpl> weak = weak_from_this();
  section.Later([loop, request, weak] {
    // The aborted callback goes to the requester's loop. If it cannot be posted, the request
    // counts as abandoned and is released unrun.
    if (loop && loop->Post(request->callback, 0, PP_ERROR_ABORTED) == PP_OK) return;
    if (auto track = weak.lock()) {
      std::lock_guard<std::mutex> hold(track->lock_);
      ++track->abandoned_;
    }
    *request = Pending();
  });
}

void TrackImpl::FailNextConfigure(FailWhen when, int32_t code) {
  std::lock_guard<std::mutex> hold(lock_);
  // The failure is used once, by the next Configure, and then disarmed.
  fail_configure_ = {true, when, code};
}

void TrackImpl::FailNextRequest(FailWhen when, int32_t code) {
  std::lock_guard<std::mutex> hold(lock_);
  fail_request_ = {true, when, code};
}

bool TrackImpl::Push(std::shared_ptr<TrackItem> item) {
  Section section(lock_);
  if (closed_) return false;
  CatchUpLocked();
  if (!HasFreeBufferLocked()) {
    ++dropped_;
    // With no free buffer the pushed item is dropped and counted. True is still returned, and
    // false comes only from a closed track.
    section.Later([item] {});  // released unlocked
    return true;
  }
  // Pushed captures carry index 0. Their item already holds the content.
  waiting_.push_back({0, std::move(item)});
  ++captured_;
  changed_.notify_all();
  ScheduleLocked(section);
  return true;
}

TrackReport TrackImpl::Report() {
  Section section(lock_);
  CatchUpLocked();
  // A request whose loop has gone is abandoned first, so `abandoned` and `request_pending` show
  // its real state.
  if (pending_.active) AbandonIfLoopGoneLocked(section);
  TrackReport report;
  report.kind = is_video_ ? "video" : "audio";
  report.id = id_;
  report.ended = closed_;
  report.buffers = buffers_;
  report.duration_ms = is_video_ ? 0 : duration_ms_;
  report.configured = configured_;
  report.captured = captured_;
  report.dropped = dropped_;
  report.delivered = delivered_;
  report.recycled = recycled_;
  report.released = released_;
  report.abandoned = abandoned_;
  report.out = int32_t(out_.size());
  report.waiting = int32_t(waiting_.size());
  report.request_pending = pending_.active || blocking_waiter_;
  return report;
}

double TrackImpl::NextDue() {
  std::lock_guard<std::mutex> hold(lock_);
  // kNever tells the pacer that this track has nothing scheduled.
  return paced() && started_ && !closed_ ? DueLocked(next_capture_) : kNever;
}

// Called when a due time comes: catches up, wakes blocking waiters and posts what a pending
// request now needs.
void TrackImpl::ActAt(double) {
  Section section(lock_);
  CatchUpLocked();
  changed_.notify_all();
  ScheduleLocked(section);
}

void TrackImpl::ClockModeChanged(bool, double) {
  ActAt(0.0);  // catch up, wake blocking requests, post what real time needs
}

TrackImpl* TrackOf(const pp::Resource& resource) {
  return dynamic_cast<TrackImpl*>(resource.stub_object().get());
}

TrackImpl* TrackOfKind(const pp::Resource& resource, bool video) {
  TrackImpl* track = TrackOf(resource);
  // Null for a non-track resource or a track of the other kind.
  return track && track->is_video() == video ? track : nullptr;
}

}  // namespace pp_stub
