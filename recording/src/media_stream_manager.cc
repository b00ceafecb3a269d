#include "media_stream_manager.h"

#include <list>
#include <memory>
#include <type_traits>

#include "module/log.h"
#include "pepper_factory.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_core.h"
#include "ppapi/c/ppb_media_stream_audio_track.h"
#include "ppapi/c/ppb_media_stream_video_track.h"
#include "ppapi/cpp/module.h"
#include "recording/encoding_message_handler.h"

namespace {

Log s_log("MediaStreamManager");

std::mutex s_ticks_lock;
const PPB_Core* s_core = nullptr;
double s_tick_base = 0.0;

const int32_t kVideoAttributes[] = {PP_MEDIASTREAMVIDEOTRACK_ATTRIB_BUFFERED_FRAMES, 30,
                                    PP_MEDIASTREAMVIDEOTRACK_ATTRIB_NONE};
const int32_t kAudioAttributes[] = {PP_MEDIASTREAMAUDIOTRACK_ATTRIB_BUFFERS, 20,
                                    PP_MEDIASTREAMAUDIOTRACK_ATTRIB_DURATION, 250,
                                    PP_MEDIASTREAMAUDIOTRACK_ATTRIB_NONE};

double BrowserTicks() { return s_core ? s_core->GetTimeTicks() : 0.0; }

// Seconds since the last manager was made, by the browser's time ticks.
double getTicks() {
  std::lock_guard<std::mutex> hold(s_ticks_lock);
  return BrowserTicks() - s_tick_base;
}

}  // namespace

// A request for one frame or sound buffer (Item) on its way through the
// platform. It holds what the track delivers; an item that does not reach
// the source (the manager is gone, or the source's callback was dropped)
// goes back to the track when the request is released.
//
// The request holds its track (to give the item back) while the track holds
// the request until it completes, and a track takes one request at a time.
// So every request waiting at a track is listed: the next session that asks
// a track takes over the request an ended session left waiting there, and
// at tear-down, once the thread requests complete on is gone, they let go
// of their tracks.
template <class Record, class Item, class Callback>
struct MediaStreamManager::Request {
  using Waiting = std::list<std::weak_ptr<Request>>;

  explicit Request(const Callback& callback) : callback(callback) {}
  ~Request() {
    {
      std::lock_guard<std::mutex> hold(s_lock);
      s_waiting->erase(registration);
    }
    if (item.is_null() || !record) return;
    if constexpr (std::is_same<Item, pp::VideoFrame>::value) {
      record->track->RecycleFrame(item);
    } else {
      record->track->RecycleBuffer(item);
    }
  }

  // Asks the record's track for an item for `manager`, or takes over the
  // request an ended session left waiting at it.
  static int32_t Ask(MediaStreamManager& manager, const boost::shared_ptr<Record>& record,
                     const Callback& callback) {
    std::shared_ptr<Request> request = Orphan(record->track->pp_resource());
    const bool takenOver = static_cast<bool>(request);
    if (!takenOver) request = std::make_shared<Request>(callback);
    request->manager = manager.weak_from_this();
    request->record = record;
    request->callback = callback;
    if (takenOver) return PP_OK_COMPLETIONPENDING;
    {
      std::lock_guard<std::mutex> hold(s_lock);
      request->registration = s_waiting->insert(s_waiting->end(), request);
    }
    pp::CompletionCallbackWithOutput<Item> complete(&Complete, request.get(), &request->item,
                                                    request);
    if constexpr (std::is_same<Item, pp::VideoFrame>::value) {
      return record->track->GetFrame(complete);
    } else {
      return record->track->GetBuffer(complete);
    }
  }

  static void Complete(void* user_data, int32_t result) {
    Request* request = static_cast<Request*>(user_data);
    if (!request->record) return;  // abandoned at tear-down
    boost::shared_ptr<MediaStreamManager> manager = request->manager.lock();
    if (!manager) return;
    if constexpr (std::is_same<Item, pp::VideoFrame>::value) {
      manager->onGotVideoFrame(result, *request);
    } else {
      manager->onGotAudioBuffer(result, *request);
    }
  }

  // A request waiting at the track whose manager has gone, or null.
  static std::shared_ptr<Request> Orphan(PP_Resource track) {
    for (const std::weak_ptr<Request>& weak : Snapshot()) {
      std::shared_ptr<Request> request = weak.lock();
      if (request && request->record && request->manager.expired() &&
          request->record->track->pp_resource() == track) {
        return request;
      }
    }
    return nullptr;
  }

  static void AbandonAll() {
    for (const std::weak_ptr<Request>& weak : Snapshot()) {
      if (std::shared_ptr<Request> request = weak.lock()) request->record.reset();
    }
  }

  // The list as it stands. Requests are looked at outside the lock: letting
  // go of one may be its last reference, and its destructor takes the lock.
  static Waiting Snapshot() {
    std::lock_guard<std::mutex> hold(s_lock);
    return *s_waiting;
  }

  boost::weak_ptr<MediaStreamManager> manager;
  boost::shared_ptr<Record> record;
  Callback callback;
  Item item;
  typename Waiting::iterator registration;

  // Every request waiting at a track, of this kind. Never destroyed: a
  // request may go during static destruction.
  static inline std::mutex s_lock;
  static inline Waiting* const s_waiting = new Waiting;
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

boost::shared_ptr<MediaStreamManager> MediaStreamManager::Create(const Pool& rgbaPool,
                                                                 const Pool& yuvPool) {
  boost::shared_ptr<MediaStreamManager> manager(new MediaStreamManager(rgbaPool, yuvPool));
  EncodingMessageHandler::SetMediaStreamManager(manager);
  return manager;
}

MediaStreamManager::MediaStreamManager(const Pool& rgbaPool, const Pool& yuvPool)
    : rgbaPool(rgbaPool), yuvPool(yuvPool) {
  std::lock_guard<std::mutex> hold(s_ticks_lock);
  pp::Module* module = pp::Module::Get();
  s_core = module ? static_cast<const PPB_Core*>(module->GetBrowserInterface(PPB_CORE_INTERFACE))
                  : nullptr;
  s_tick_base = BrowserTicks();
}

void MediaStreamManager::AbandonOutstandingRequests() {
  VideoRequest::AbandonAll();
  AudioRequest::AbandonAll();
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
  boost::shared_ptr<VideoTrackInfo> record;
  {
    std::lock_guard<std::mutex> hold(lock);
    record = activeVideo;
  }
  if (!record || !record->track) return PP_ERROR_NOINTERFACE;
  return VideoRequest::Ask(*this, record, callback);
}

int32_t MediaStreamManager::GetAudioBuffer(const AudioBufferCallback& callback) {
  boost::shared_ptr<AudioTrackInfo> record;
  {
    std::lock_guard<std::mutex> hold(lock);
    record = activeAudio;
  }
  if (!record || !record->track) return PP_ERROR_NOINTERFACE;
  return AudioRequest::Ask(*this, record, callback);
}

void MediaStreamManager::onGotVideoFrame(int32_t result, VideoRequest& request) {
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
  if (result == PP_OK && !request.item.is_null()) {
    *request.callback.output() = sdk_util::ScopedRef<MediaStreamAudioBufferRef>(
        new MediaStreamAudioBufferRef(*request.record->track, request.item));
    request.item = pp::AudioBuffer();
  } else if (result == PP_OK) {
    result = PP_ERROR_FAILED;
  }
  request.callback.Run(result);
}
