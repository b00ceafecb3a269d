#include "media_stream_manager.h"

#include <list>
#include <memory>
#include <type_traits>
#include <vector>

#include "module/log.h"
#include "module/timerx.h"
#include "pepper_factory.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_media_stream_audio_track.h"
#include "ppapi/c/ppb_media_stream_video_track.h"
#include "ppapi/cpp/message_loop.h"
#include "recording/encoding_message_handler.h"

namespace {

Log s_log("MediaStreamManager");

std::mutex s_ticks_lock;
double s_tick_base = 0.0;

const int32_t kVideoAttributes[] = {PP_MEDIASTREAMVIDEOTRACK_ATTRIB_BUFFERED_FRAMES, 30,
                                    PP_MEDIASTREAMVIDEOTRACK_ATTRIB_NONE};
const int32_t kAudioAttributes[] = {PP_MEDIASTREAMAUDIOTRACK_ATTRIB_BUFFERS, 20,
                                    PP_MEDIASTREAMAUDIOTRACK_ATTRIB_DURATION, 250,
                                    PP_MEDIASTREAMAUDIOTRACK_ATTRIB_NONE};

// Seconds since the last manager was made, by the browser's time ticks.
double getTicks() {
  std::lock_guard<std::mutex> hold(s_ticks_lock);
  return TimerX::ticks() - s_tick_base;
}

// Runs `callback` with `result` on `loop`; dropped when the loop is gone.
void RunOn(const pp::MessageLoop& loop, const pp::CompletionCallback& callback, int32_t result) {
  struct Pending {
    pp::CompletionCallback callback;
    int32_t result;
    static void Run(void* user_data, int32_t) {
      Pending* pending = static_cast<Pending*>(user_data);
      pending->callback.Run(pending->result);
    }
  };
  auto pending = std::make_shared<Pending>(Pending{callback, result});
  pp::MessageLoop(loop).PostWork(pp::CompletionCallback(&Pending::Run, pending.get(),
                                                        PP_COMPLETIONCALLBACK_FLAG_NONE, pending));
}

}  // namespace

// A request for one frame or sound buffer (Item) on its way through the
// platform. It holds what the track delivers; an item that reaches neither
// a source nor the probe (the manager is gone, or the source's callback was
// dropped) goes back to the track when the request is released.
//
// The request holds its track (to give the item back) while the track holds
// the request until it completes, and a track takes one request at a time.
// So it stays listed in the registry while it waits: the next session that
// asks the track takes it over, the probe may hook onto it, and at
// tear-down, once the thread requests complete on is gone, it lets go of
// its track.
template <class Record, class Item, class Callback>
struct MediaStreamManager::Request {
  using Hook = pp::CompletionCallbackWithOutput<Item>;

  Request(const std::shared_ptr<Registry>& registry, const Callback& callback)
      : registry(registry), callback(callback) {}
  ~Request() {
    {
      std::lock_guard<std::mutex> hold(registry->lock);
      registry->Waiting(this).erase(registration);
    }
    if (item.is_null() || !record) return;
    if constexpr (std::is_same<Item, pp::VideoFrame>::value) {
      record->track->RecycleFrame(item);
    } else {
      record->track->RecycleBuffer(item);
    }
  }

  // Encoder thread. Asks the record's track for an item for `manager`, or
  // takes over the request an ended session left waiting at it.
  static int32_t Ask(MediaStreamManager& manager, const boost::shared_ptr<Record>& record,
                     const Callback& callback) {
    std::shared_ptr<Request> request;
    Hook displaced(nullptr);  // a probe's hook: the session comes first
    pp::MessageLoop displacedLoop;
    boost::shared_ptr<Record> oldRecord;  // released after the lock
    std::unique_ptr<Callback> oldCallback;
    std::vector<std::shared_ptr<Request>> seen;
    {
      VANTLE_CHECK_THREAD(manager.registry->requestThread);
      std::lock_guard<std::mutex> hold(manager.registry->lock);
      request = OrphanLocked(*manager.registry, record->track->pp_resource(), true, &seen);
      if (request) {
        request->manager = manager.weak_from_this();
        oldRecord = request->record;
        request->record = record;
        oldCallback.reset(new Callback(request->callback));
        request->callback = callback;
        displaced = request->hook;
        displacedLoop = request->hookLoop;
        request->hook = Hook(nullptr);
      }
    }
    if (request) {
      if (!displaced.IsBlocking()) RunOn(displacedLoop, displaced, PP_ERROR_INPROGRESS);
      return PP_OK_COMPLETIONPENDING;
    }
    request = std::make_shared<Request>(manager.registry, callback);
    request->manager = manager.weak_from_this();
    request->record = record;
    {
      std::lock_guard<std::mutex> hold(manager.registry->lock);
      auto& waiting = manager.registry->Waiting(request.get());
      request->registration = waiting.insert(waiting.end(), request);
    }
    pp::CompletionCallbackWithOutput<Item> complete(&Complete, request.get(), &request->item,
                                                    request);
    if constexpr (std::is_same<Item, pp::VideoFrame>::value) {
      return record->track->GetFrame(complete);
    } else {
      return record->track->GetBuffer(complete);
    }
  }

  // Encoder thread: the track delivered (or failed).
  static void Complete(void* user_data, int32_t result) {
    Request* request = static_cast<Request*>(user_data);
    boost::weak_ptr<MediaStreamManager> serves;
    Hook hook(nullptr);
    pp::MessageLoop hookLoop;
    {
      std::lock_guard<std::mutex> hold(request->registry->lock);
      request->completed = true;
      if (!request->record) return;  // abandoned at tear-down
      VANTLE_CHECK_THREAD(request->registry->requestThread);
      serves = request->manager;
      hook = request->hook;
      hookLoop = request->hookLoop;
    }
    if (!hook.IsBlocking()) {
      if (result == PP_OK && !request->item.is_null()) {
        *hook.output() = request->item;
        request->item = Item();  // the probe gives it back
      }
      RunOn(hookLoop, hook, result == PP_OK && hook.output()->is_null() ? PP_ERROR_FAILED : result);
      return;
    }
    boost::shared_ptr<MediaStreamManager> manager = serves.lock();
    if (!manager) return;
    if constexpr (std::is_same<Item, pp::VideoFrame>::value) {
      manager->onGotVideoFrame(result, *request);
    } else {
      manager->onGotAudioBuffer(result, *request);
    }
  }

  // The probe's thread: hands what the orphan at `track` delivers to `hook`.
  static bool HookOnto(Registry& registry, PP_Resource track, const Hook& hook) {
    std::vector<std::shared_ptr<Request>> seen;  // released after the lock
    std::lock_guard<std::mutex> hold(registry.lock);
    std::shared_ptr<Request> request = OrphanLocked(registry, track, false, &seen);
    if (!request) return false;
    request->hook = hook;
    request->hookLoop = pp::MessageLoop::GetCurrent();
    return true;
  }

  // A request still waiting at the track whose manager has gone (and, unless
  // `hooked` is true, that no probe has hooked onto), or null. Every request
  // looked at is kept in `seen`, which the caller releases after the lock: a
  // reference taken here may become a request's last, and its destructor
  // takes the lock.
  static std::shared_ptr<Request> OrphanLocked(Registry& registry, PP_Resource track, bool hooked,
                                               std::vector<std::shared_ptr<Request>>* seen) {
    for (const std::weak_ptr<Request>& weak : registry.Waiting(static_cast<Request*>(nullptr))) {
      std::shared_ptr<Request> request = weak.lock();
      if (request) seen->push_back(request);
      if (request && !request->completed && request->record && request->manager.expired() &&
          (hooked || request->hook.IsBlocking()) &&
          request->record->track->pp_resource() == track) {
        return request;
      }
    }
    return nullptr;
  }

  // The destroying thread, once nothing completes any more.
  static void AbandonAll(Registry& registry) {
    std::list<std::shared_ptr<Request>> waiting;
    {
      std::lock_guard<std::mutex> hold(registry.lock);
      for (const std::weak_ptr<Request>& weak : registry.Waiting(static_cast<Request*>(nullptr))) {
        if (std::shared_ptr<Request> request = weak.lock()) waiting.push_back(request);
      }
    }
    // Outside the lock: letting go of a record may release the track, whose
    // callback holds the request, whose destructor takes the lock.
    for (const std::shared_ptr<Request>& request : waiting) {
      boost::shared_ptr<Record> record;
      {
        std::lock_guard<std::mutex> hold(registry.lock);
        record.swap(request->record);
        request->hook = Hook(nullptr);
      }
    }
  }

  const std::shared_ptr<Registry> registry;
  // Guarded by registry->lock:
  boost::weak_ptr<MediaStreamManager> manager;
  boost::shared_ptr<Record> record;
  Callback callback;
  Hook hook{nullptr};  // the probe's, when it took this request's item
  pp::MessageLoop hookLoop;
  bool completed = false;
  // Written by the track before Complete, then used on the encoder thread.
  Item item;
  typename std::list<std::weak_ptr<Request>>::iterator registration;
};

// A track's configuration on its way through the platform. Its completion
// runs on the thread that asked, holding the manager while it enters the
// track; when the manager has gone meanwhile (the session ended), the
// caller still hears, with PP_ERROR_ABORTED, that the track joined nothing.
template <class Record>
struct MediaStreamManager::Configuration {
  boost::weak_ptr<MediaStreamManager> manager;
  boost::shared_ptr<Record> record;
  pp::CompletionCallback callback;
  Initialized<Record> initialized;

  static void Complete(void* user_data, int32_t result) {
    Configuration* configuration = static_cast<Configuration*>(user_data);
    if (boost::shared_ptr<MediaStreamManager> manager = configuration->manager.lock()) {
      ((*manager).*(configuration->initialized))(result, configuration->record,
                                                 configuration->callback);
    } else {
      configuration->callback.Run(PP_ERROR_ABORTED);
    }
  }
};

boost::shared_ptr<MediaStreamManager> MediaStreamManager::Create(
    const std::shared_ptr<Registry>& registry, const Pool& rgbaPool, const Pool& yuvPool) {
  boost::shared_ptr<MediaStreamManager> manager(
      new MediaStreamManager(registry, rgbaPool, yuvPool));
  EncodingMessageHandler::SetMediaStreamManager(manager);
  return manager;
}

MediaStreamManager::MediaStreamManager(const std::shared_ptr<Registry>& registry,
                                       const Pool& rgbaPool, const Pool& yuvPool)
    : rgbaPool(rgbaPool), yuvPool(yuvPool), registry(registry) {
  std::lock_guard<std::mutex> hold(s_ticks_lock);
  s_tick_base = TimerX::ticks();
}

void TrackRequestRegistry::AbandonOutstandingRequests() {
  // The destroying thread, after the thread requests complete on has gone.
  MediaStreamManager::VideoRequest::AbandonAll(*this);
  MediaStreamManager::AudioRequest::AbandonAll(*this);
}

bool MediaStreamManager::TakeWaitingFrame(
    Registry& registry, PP_Resource track,
    const pp::CompletionCallbackWithOutput<pp::VideoFrame>& callback) {
  return VideoRequest::HookOnto(registry, track, callback);
}

bool MediaStreamManager::TakeWaitingBuffer(
    Registry& registry, PP_Resource track,
    const pp::CompletionCallbackWithOutput<pp::AudioBuffer>& callback) {
  return AudioRequest::HookOnto(registry, track, callback);
}

MediaStreamManager::~MediaStreamManager() { EncodingMessageHandler::ClearMediaStreamManager(this); }

Result MediaStreamManager::AddStream(const StreamInfo& info,
                                     const pp::CompletionCallback& callback) {
  s_log.Debug("AddStream");
  if (pp::MediaStreamVideoTrack::IsMediaStreamVideoTrack(info.resource))
    return initializeVideoStream(info, callback);
  if (pp::MediaStreamAudioTrack::IsMediaStreamAudioTrack(info.resource))
    return initializeAudioStream(info, callback);
  s_log.Error("AddStream received an invalid stream");
  return Result(parameterError, "Passed value is not a media stream track");
}

template <class Record>
Result MediaStreamManager::ConfigureStream(const boost::shared_ptr<Record>& record,
                                           const int32_t attributes[],
                                           const pp::CompletionCallback& callback,
                                           Initialized<Record> initialized) {
  int32_t rc;
  if (callback.IsBlocking()) {
    rc = record->track->Configure(attributes, pp::BlockUntilComplete());
    if (rc == PP_OK) (this->*initialized)(PP_OK, record, callback);
  } else {
    auto configuration = std::make_shared<Configuration<Record>>();
    configuration->manager = weak_from_this();
    configuration->record = record;
    configuration->callback = callback;
    configuration->initialized = initialized;
    rc = record->track->Configure(
        attributes, pp::CompletionCallback(&Configuration<Record>::Complete, configuration.get(),
                                           PP_COMPLETIONCALLBACK_FLAG_NONE, configuration));
  }
  if (rc < PP_OK_COMPLETIONPENDING) return Result(ppapiError, "Failed to configure stream");
  return Result();
}

template <class Record>
void MediaStreamManager::EnterStream(int32_t result, const boost::shared_ptr<Record>& record,
                                     boost::shared_ptr<Record>& active,
                                     std::map<std::string, boost::shared_ptr<Record>>& table,
                                     const pp::CompletionCallback& callback) {
  if (result == PP_OK) {
    // A track whose configuration failed is never used.
    std::lock_guard<std::mutex> hold(lock);
    if (!active) active = record;
    table[record->id] = record;
  }
  if (!callback.IsBlocking()) callback.Run(result);
}

Result MediaStreamManager::initializeVideoStream(const StreamInfo& info,
                                                 const pp::CompletionCallback& callback) {
  boost::shared_ptr<VideoTrackInfo> record(new VideoTrackInfo);
  record->track = PepperFactory::instance()->CreateMediaStreamVideoTrack(info.resource);
  record->id = info.id;
  s_log.Debug("Initializing video stream " + info.id);
  return ConfigureStream(record, kVideoAttributes, callback,
                         &MediaStreamManager::onVideoStreamInitialized);
}

Result MediaStreamManager::initializeAudioStream(const StreamInfo& info,
                                                 const pp::CompletionCallback& callback) {
  boost::shared_ptr<AudioTrackInfo> record(new AudioTrackInfo);
  record->track = PepperFactory::instance()->CreateMediaStreamAudioTrack(info.resource);
  record->id = info.id;
  s_log.Debug("Initializing audio stream " + info.id);
  return ConfigureStream(record, kAudioAttributes, callback,
                         &MediaStreamManager::onAudioStreamInitialized);
}

void MediaStreamManager::onVideoStreamInitialized(int32_t result,
                                                  boost::shared_ptr<VideoTrackInfo> record,
                                                  pp::CompletionCallback callback) {
  s_log.Debug("video stream initialized");
  EnterStream(result, record, activeVideo, videoTracks, callback);
}

void MediaStreamManager::onAudioStreamInitialized(int32_t result,
                                                  boost::shared_ptr<AudioTrackInfo> record,
                                                  pp::CompletionCallback callback) {
  s_log.Debug("audio stream initialized");
  EnterStream(result, record, activeAudio, audioTracks, callback);
}

Result MediaStreamManager::ActivateStream(const std::string& id) {
  s_log.Debug("Activating stream " + id);
  std::lock_guard<std::mutex> hold(lock);
  auto video = videoTracks.find(id);
  if (video != videoTracks.end()) {
    activeVideo = video->second;
    return Result();
  }
  auto audio = audioTracks.find(id);
  if (audio != audioTracks.end()) {
    activeAudio = audio->second;
    return Result();
  }
  s_log.Error("Can't activate stream, not found.");
  return Result(parameterError, "Couldn't activate stream with specified id. Stream not found.");
}

bool MediaStreamManager::HasActiveVideo() {
  std::lock_guard<std::mutex> hold(lock);
  return static_cast<bool>(activeVideo);
}

bool MediaStreamManager::HasActiveAudio() {
  std::lock_guard<std::mutex> hold(lock);
  return static_cast<bool>(activeAudio);
}

int32_t MediaStreamManager::GetVideoFrame(const VideoFrameCallback& callback) {
  // Encoder thread only: Request::Ask checks it.
  boost::shared_ptr<VideoTrackInfo> record;
  {
    std::lock_guard<std::mutex> hold(lock);
    record = activeVideo;
  }
  if (!record || !record->track) return PP_ERROR_NOINTERFACE;
  return VideoRequest::Ask(*this, record, callback);
}

int32_t MediaStreamManager::GetAudioBuffer(const AudioBufferCallback& callback) {
  // Encoder thread only: Request::Ask checks it.
  boost::shared_ptr<AudioTrackInfo> record;
  {
    std::lock_guard<std::mutex> hold(lock);
    record = activeAudio;
  }
  if (!record || !record->track) return PP_ERROR_NOINTERFACE;
  return AudioRequest::Ask(*this, record, callback);
}

void MediaStreamManager::onGotVideoFrame(int32_t result, VideoRequest& request) {
  // Encoder thread only: Request::Complete checks it.
  if (result == PP_OK && !request.item.is_null()) {
    VideoTrackInfo& record = *request.record;
    if (record.startTicks < 0) {
      if (!firstTrackStarted) {
        firstTrackStarted = true;
        record.startTicks = 0.0;
      } else {
        record.startTicks = getTicks();
      }
    }
    const double t = request.item.GetTimestamp();
    if (record.firstTimestamp < 0) record.firstTimestamp = t;
    sdk_util::ScopedRef<MediaStreamVideoFrame> frame(
        new MediaStreamVideoFrame(request.item, *record.track, rgbaPool, yuvPool));
    request.item = pp::VideoFrame();  // the frame object gives it back now
    frame->timestamp = (t + record.startTicks - record.firstTimestamp) * 1000.0;
    *request.callback.output() = frame;
  } else if (result == PP_OK) {
    result = PP_ERROR_FAILED;  // a completion without a frame
  }
  request.callback.Run(result);
}

void MediaStreamManager::onGotAudioBuffer(int32_t result, AudioRequest& request) {
  // Encoder thread only: Request::Complete checks it.
  if (result == PP_OK && !request.item.is_null()) {
    *request.callback.output() = sdk_util::ScopedRef<MediaStreamAudioBufferRef>(
        new MediaStreamAudioBufferRef(*request.record->track, request.item));
    request.item = pp::AudioBuffer();
  } else if (result == PP_OK) {
    result = PP_ERROR_FAILED;
  }
  request.callback.Run(result);
}
