// The capture tracks of one track-fed recording: turns the page's track
// resources into track objects and configures them, keeps them by id with
// one active video and one active audio track, fetches frames and sound
// buffers from the active ones for the source, and places every picture on
// the recording's time line in milliseconds.
//
// Threads: the encoder thread makes every request and receives every
// completion (a request completes on the thread that made it); the main
// thread adds and activates tracks and runs the "parseMediaStreams" probe.
// The tables and active records are guarded by one lock, never held while a
// track or a caller's callback is called.
//
// A track serves one request at a time, and a session that ends leaves its
// request waiting at the track. Such requests are kept in a registry that
// every manager and every waiting request holds, so it lives from the first
// session until the last request has completed or been abandoned: the next
// session's ask takes the waiting request over, the probe takes the item it
// delivers, and tear-down abandons what still waits.
#ifndef RECORDING_SRC_MEDIA_STREAM_MANAGER_H_
#define RECORDING_SRC_MEDIA_STREAM_MANAGER_H_

#include <stdint.h>

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "audio_buffer.h"
#include "media_stream_video_frame.h"
#include "module/error_code.h"
#include "module/thread_check.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/media_stream_audio_track.h"
#include "ppapi/cpp/media_stream_video_track.h"
#include "ppapi/cpp/video_frame.h"
#include "sdk_util/scoped_ref.h"

class TrackRequestRegistry;

class MediaStreamManager : public boost::enable_shared_from_this<MediaStreamManager> {
 public:
  struct StreamInfo {
    pp::Resource resource;
    std::string id;
  };
  struct VideoTrackInfo {
    boost::shared_ptr<pp::MediaStreamVideoTrack> track;
    std::string id;
    double startTicks = -1.0;      // seconds on the recording's time line
    double firstTimestamp = -1.0;  // the track's own time of its first frame
  };
  struct AudioTrackInfo {
    boost::shared_ptr<pp::MediaStreamAudioTrack> track;
    std::string id;
    double startTicks = -1.0;
  };
  using Pool = MediaStreamVideoFrame::Pool;
  using VideoFrameCallback =
      pp::CompletionCallbackWithOutput<sdk_util::ScopedRef<MediaStreamVideoFrame>>;
  using AudioBufferCallback =
      pp::CompletionCallbackWithOutput<sdk_util::ScopedRef<MediaStreamAudioBufferRef>>;

  using Registry = TrackRequestRegistry;

  // Makes a manager and registers it with the message handler, so that
  // "addMediaStream" and "activateMediaStream" reach it. Its requests are
  // listed in `registry`, which outlives the session.
  static boost::shared_ptr<MediaStreamManager> Create(const std::shared_ptr<Registry>& registry,
                                                      const Pool& rgbaPool, const Pool& yuvPool);
  ~MediaStreamManager();

  // Adds one track. With a blocking callback the track is configured before
  // this returns (off the main thread only); otherwise the callback runs
  // later with the configuration's result and the track joins only when it
  // succeeded.
  Result AddStream(const StreamInfo& info, const pp::CompletionCallback& callback);
  Result ActivateStream(const std::string& id);

  // One frame or buffer of the active track. The callback runs with the
  // platform's result on the requesting thread's loop; its output is empty
  // unless the result is PP_OK. A frame or buffer nobody takes goes back to
  // its track.
  int32_t GetVideoFrame(const VideoFrameCallback& callback);
  int32_t GetAudioBuffer(const AudioBufferCallback& callback);

  // For the probe, on its own thread: when a request of an ended session
  // waits at `track`, the frame or buffer it delivers goes to `callback`,
  // run on the calling thread's loop (the result, and an output only with
  // PP_OK). False when no such request waits there.
  static bool TakeWaitingFrame(Registry& registry, PP_Resource track,
                               const pp::CompletionCallbackWithOutput<pp::VideoFrame>& callback);
  static bool TakeWaitingBuffer(Registry& registry, PP_Resource track,
                                const pp::CompletionCallbackWithOutput<pp::AudioBuffer>& callback);

  bool HasActiveVideo();
  bool HasActiveAudio();

 private:
  friend class TrackRequestRegistry;
  template <class Record, class Item, class Callback>
  struct Request;
  using VideoRequest = Request<VideoTrackInfo, pp::VideoFrame, VideoFrameCallback>;
  using AudioRequest = Request<AudioTrackInfo, pp::AudioBuffer, AudioBufferCallback>;
  template <class Record>
  struct Configuration;

  MediaStreamManager(const std::shared_ptr<Registry>& registry, const Pool& rgbaPool,
                     const Pool& yuvPool);

  template <class Record>
  using Initialized = void (MediaStreamManager::*)(int32_t, boost::shared_ptr<Record>,
                                                   pp::CompletionCallback);
  // Configures a new record's track, blocking or not, and enters it when
  // that succeeds.
  template <class Record>
  Result ConfigureStream(const boost::shared_ptr<Record>& record, const int32_t attributes[],
                         const pp::CompletionCallback& callback, Initialized<Record> initialized);
  template <class Record>
  void EnterStream(int32_t result, const boost::shared_ptr<Record>& record,
                   boost::shared_ptr<Record>& active,
                   std::map<std::string, boost::shared_ptr<Record>>& table,
                   const pp::CompletionCallback& callback);

  Result initializeVideoStream(const StreamInfo& info, const pp::CompletionCallback& callback);
  Result initializeAudioStream(const StreamInfo& info, const pp::CompletionCallback& callback);
  void onVideoStreamInitialized(int32_t result, boost::shared_ptr<VideoTrackInfo> record,
                                pp::CompletionCallback callback);
  void onAudioStreamInitialized(int32_t result, boost::shared_ptr<AudioTrackInfo> record,
                                pp::CompletionCallback callback);
  void onGotVideoFrame(int32_t result, VideoRequest& request);
  void onGotAudioBuffer(int32_t result, AudioRequest& request);

  bool firstTrackStarted = false;  // encoder thread only
  std::mutex lock;
  std::map<std::string, boost::shared_ptr<VideoTrackInfo>> videoTracks;
  std::map<std::string, boost::shared_ptr<AudioTrackInfo>> audioTracks;
  boost::shared_ptr<VideoTrackInfo> activeVideo;
  boost::shared_ptr<AudioTrackInfo> activeAudio;
  Pool rgbaPool;
  Pool yuvPool;
  const std::shared_ptr<Registry> registry;
};

// Every request waiting at a capture track. Owned by the session controller
// and lent to each manager it makes and to the probe, and held by each
// request while it waits, so it spans the sessions that leave requests
// behind. Its lock guards the lists and, in every request, who the request
// serves (manager, record, callback, hook) and whether it has completed.
// Requests are asked and completed on one thread (checked).
class TrackRequestRegistry {
 public:
  TrackRequestRegistry() = default;
  TrackRequestRegistry(const TrackRequestRegistry&) = delete;
  TrackRequestRegistry& operator=(const TrackRequestRegistry&) = delete;

  // At tear-down, once the thread requests complete on is gone: requests
  // still waiting at their tracks will never complete, so they let go of
  // the tracks (which hold them in turn).
  void AbandonOutstandingRequests();

 private:
  friend class MediaStreamManager;
  template <class Record, class Item, class Callback>
  friend struct MediaStreamManager::Request;

  std::list<std::weak_ptr<MediaStreamManager::VideoRequest>>& Waiting(
      MediaStreamManager::VideoRequest*) {
    return video;
  }
  std::list<std::weak_ptr<MediaStreamManager::AudioRequest>>& Waiting(
      MediaStreamManager::AudioRequest*) {
    return audio;
  }

  ThreadCheck requestThread;
  std::mutex lock;
  std::list<std::weak_ptr<MediaStreamManager::VideoRequest>> video;
  std::list<std::weak_ptr<MediaStreamManager::AudioRequest>> audio;
};

#endif  // RECORDING_SRC_MEDIA_STREAM_MANAGER_H_
