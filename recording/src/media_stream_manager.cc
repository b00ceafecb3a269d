#include "media_stream_manager.h"

#include <functional>
#include <list>
#include <memory>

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

// Requests waiting at a track hold the track (to give back what it delivers
// late) while the track holds them: a cycle that the delivery breaks. When
// the thread they would complete on is gone, nothing will; the registry lets
// tear-down break the cycle instead.
struct Outstanding {
  std::mutex lock;
  std::list<std::function<void()>> abandon;
};
Outstanding& OutstandingRequests() {
  static Outstanding* outstanding = new Outstanding;
  return *outstanding;
}

double BrowserTicks() { return s_core ? s_core->GetTimeTicks() : 0.0; }

// Seconds since the last manager was made, by the browser's time ticks.
double getTicks() {
  std::lock_guard<std::mutex> hold(s_ticks_lock);
  return BrowserTicks() - s_tick_base;
}

// Enters a request's way of letting go of its track.
template <typename Request>
void Register(const std::shared_ptr<Request>& request) {
  Outstanding& outstanding = OutstandingRequests();
  std::weak_ptr<Request> weak = request;
  std::lock_guard<std::mutex> hold(outstanding.lock);
  request->registration = outstanding.abandon.insert(outstanding.abandon.end(), [weak] {
    if (std::shared_ptr<Request> held = weak.lock()) held->record.reset();
  });
}

void Unregister(std::list<std::function<void()>>::iterator registration) {
  Outstanding& outstanding = OutstandingRequests();
  std::lock_guard<std::mutex> hold(outstanding.lock);
  outstanding.abandon.erase(registration);
}

}  // namespace

// A frame request on its way through the platform. It holds the frame the
// track delivers; a frame that does not reach the source (the manager is
// gone, or the source's callback was dropped) goes back to the track when
// the request is released.
struct MediaStreamManager::VideoRequest {
  explicit VideoRequest(const VideoFrameCallback& callback) : callback(callback) {}

  boost::weak_ptr<MediaStreamManager> manager;
  boost::shared_ptr<VideoTrackInfo> record;
  VideoFrameCallback callback;
  pp::VideoFrame frame;
  std::list<std::function<void()>>::iterator registration;

  ~VideoRequest() {
    Unregister(registration);
    if (!frame.is_null() && record) record->track->RecycleFrame(frame);
  }
  static void Complete(void* user_data, int32_t result) {
    VideoRequest* request = static_cast<VideoRequest*>(user_data);
    if (!request->record) return;  // abandoned at tear-down
    if (boost::shared_ptr<MediaStreamManager> manager = request->manager.lock())
      manager->onGotVideoFrame(result, *request);
  }
};

struct MediaStreamManager::AudioRequest {
  explicit AudioRequest(const AudioBufferCallback& callback) : callback(callback) {}

  boost::weak_ptr<MediaStreamManager> manager;
  boost::shared_ptr<AudioTrackInfo> record;
  AudioBufferCallback callback;
  pp::AudioBuffer buffer;
  std::list<std::function<void()>>::iterator registration;

  ~AudioRequest() {
    Unregister(registration);
    if (!buffer.is_null() && record) record->track->RecycleBuffer(buffer);
  }
  static void Complete(void* user_data, int32_t result) {
    AudioRequest* request = static_cast<AudioRequest*>(user_data);
    if (!request->record) return;
    if (boost::shared_ptr<MediaStreamManager> manager = request->manager.lock())
      manager->onGotAudioBuffer(result, *request);
  }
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
  std::list<std::function<void()>> abandon;
  {
    Outstanding& outstanding = OutstandingRequests();
    std::lock_guard<std::mutex> hold(outstanding.lock);
    abandon = outstanding.abandon;
  }
  for (const std::function<void()>& let_go : abandon) let_go();
}

MediaStreamManager::~MediaStreamManager() {
  EncodingMessageHandler::ClearMediaStreamManager(this);
}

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
  std::shared_ptr<VideoRequest> request = std::make_shared<VideoRequest>(callback);
  request->manager = weak_from_this();
  request->record = record;
  Register(request);
  return record->track->GetFrame(pp::CompletionCallbackWithOutput<pp::VideoFrame>(
      &VideoRequest::Complete, request.get(), &request->frame, request));
}

int32_t MediaStreamManager::GetAudioBuffer(const AudioBufferCallback& callback) {
  boost::shared_ptr<AudioTrackInfo> record;
  {
    std::lock_guard<std::mutex> hold(lock);
    record = activeAudio;
  }
  if (!record || !record->track) return PP_ERROR_NOINTERFACE;
  std::shared_ptr<AudioRequest> request = std::make_shared<AudioRequest>(callback);
  request->manager = weak_from_this();
  request->record = record;
  Register(request);
  return record->track->GetBuffer(pp::CompletionCallbackWithOutput<pp::AudioBuffer>(
      &AudioRequest::Complete, request.get(), &request->buffer, request));
}

void MediaStreamManager::onGotVideoFrame(int32_t result, VideoRequest& request) {
  if (result == PP_OK && !request.frame.is_null()) {
    VideoTrackInfo& record = *request.record;
    if (record.startTicks < 0) {
      if (!firstTrackStarted) {
        firstTrackStarted = true;
        record.startTicks = 0.0;
      } else {
        record.startTicks = getTicks();
      }
    }
    const double t = request.frame.GetTimestamp();
    if (record.firstTimestamp < 0) record.firstTimestamp = t;
    sdk_util::ScopedRef<MediaStreamVideoFrame> frame(
        new MediaStreamVideoFrame(request.frame, *record.track, rgbaPool, yuvPool));
    request.frame = pp::VideoFrame();  // the frame object gives it back now
    frame->timestamp = static_cast<int>((t + record.startTicks - record.firstTimestamp) * 1000.0);
    *request.callback.output() = frame;
  } else if (result == PP_OK) {
    result = PP_ERROR_FAILED;  // a completion without a frame
  }
  request.callback.Run(result);
}

void MediaStreamManager::onGotAudioBuffer(int32_t result, AudioRequest& request) {
  if (result == PP_OK && !request.buffer.is_null()) {
    *request.callback.output() = sdk_util::ScopedRef<MediaStreamAudioBufferRef>(
        new MediaStreamAudioBufferRef(*request.record->track, request.buffer));
    request.buffer = pp::AudioBuffer();
  } else if (result == PP_OK) {
    result = PP_ERROR_FAILED;
  }
  request.callback.Run(result);
}
