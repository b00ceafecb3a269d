// The "parseMediaStreams" probe: before a session begins, it asks the
// page's capture tracks for one frame and one sound buffer, writes their
// picture size and sound format into the "beginWrite" data (the message's
// own dictionary), and hands the data back to its handler. It runs on the
// main thread, where its callbacks come back too. It always ends
// with exactly one report to the handler, after every request it made has
// completed, so every frame and buffer it took goes back to its track.
#ifndef RECORDING_SRC_MEDIA_STREAM_UTILS_H_
#define RECORDING_SRC_MEDIA_STREAM_UTILS_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "media_stream_manager.h"
#include "module/error_code.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/audio_buffer.h"
#include "ppapi/cpp/media_stream_audio_track.h"
#include "ppapi/cpp/media_stream_video_track.h"
#include "ppapi/cpp/var_dictionary.h"
#include "ppapi/cpp/video_frame.h"
#include "ppapi/utility/completion_callback_factory.h"
#include "recording/encoding_message_handler.h"

template <class T>
class MediaStreamUtils<T>::ParseCallbackWrapper {
 public:
  // T::ProbeFinished(probe, result, data) receives the outcome.
  // What an ended session left waiting at a track is found in `requests`.
  ParseCallbackWrapper(const pp::VarDictionary& data, T* handler,
                       const std::shared_ptr<TrackRequestRegistry>& requests)
      : factory(this), data(data), handler(handler), requests(requests) {}
  ParseCallbackWrapper(const ParseCallbackWrapper&) = delete;
  ParseCallbackWrapper& operator=(const ParseCallbackWrapper&) = delete;

  // Sends the requests; a failed Result when none could be sent (the probe
  // has then nothing pending and reports nothing).
  Result Start() {
    const pp::VarDictionary video(data.Get("video"));
    if (!video.HasKey("mediaStreamTrack"))
      return Result(ppapiError, "parseMediaStreams needs video.mediaStreamTrack");
    const bool withAudio = data.HasKey("audio");
    const pp::VarDictionary audio(data.Get("audio"));
    if (withAudio && !audio.HasKey("mediaStreamTrack"))
      return Result(ppapiError, "parseMediaStreams needs audio.mediaStreamTrack");
    data.Delete("parseMediaStreams");

    videoTrack = pp::MediaStreamVideoTrack(video.Get("mediaStreamTrack").AsResource());
    if (!videoTrack.is_null() && AskVideo()) {
      ++count;
    } else {
      failure = Result(ppapiError, "parseMediaStreams could not get a frame from the video track");
    }
    if (withAudio) {
      audioTrack = pp::MediaStreamAudioTrack(audio.Get("mediaStreamTrack").AsResource());
      if (!audioTrack.is_null() && AskAudio()) {
        ++count;
      } else if (failure.code == 0) {
        failure =
            Result(ppapiError, "parseMediaStreams could not get a buffer from the audio track");
      }
    }
    return count > 0 ? Result() : failure;
  }

 private:
  // A track serves one request at a time. One that a recording left waiting
  // when it ended holds the track until it delivers: the probe then takes
  // what that request delivers instead. A few turns cover the request
  // completing between the two looks.
  static constexpr int kAttempts = 3;

  // Main thread. Sends the request, or hooks onto the one waiting at the
  // track; false when neither worked.
  bool AskVideo() {
    return AskOrHook(
        [this] {
          return videoTrack.GetFrame(
              factory.NewCallbackWithOutput(&ParseCallbackWrapper::OnGetVideoFrame));
        },
        [this] {
          return MediaStreamManager::TakeWaitingFrame(
              *requests, videoTrack.pp_resource(),
              factory.NewCallbackWithOutput(&ParseCallbackWrapper::OnGetVideoFrame));
        });
  }
  bool AskAudio() {
    return AskOrHook(
        [this] {
          return audioTrack.GetBuffer(
              factory.NewCallbackWithOutput(&ParseCallbackWrapper::OnGetAudioBuffer));
        },
        [this] {
          return MediaStreamManager::TakeWaitingBuffer(
              *requests, audioTrack.pp_resource(),
              factory.NewCallbackWithOutput(&ParseCallbackWrapper::OnGetAudioBuffer));
        });
  }
  // `ask` sends a request to the track; when the track is busy, `hook`
  // hooks onto the request waiting there.
  template <class Ask, class Hook>
  static bool AskOrHook(const Ask& ask, const Hook& hook) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const int32_t rc = ask();
      if (rc == PP_OK_COMPLETIONPENDING) return true;
      if (rc != PP_ERROR_INPROGRESS) return false;
      if (hook()) return true;
    }
    return false;
  }

  void OnGetVideoFrame(int32_t result, pp::VideoFrame frame) {
    if (result == PP_OK && !frame.is_null()) {
      pp::Size size;
      frame.GetSize(&size);
      pp::VarDictionary video(data.Get("video"));
      video.Set("width", size.width());
      video.Set("height", size.height());
      data.Set("video", video);
      videoTrack.RecycleFrame(frame);
    } else if (failure.code == 0) {
      failure = Result(ppapiError, "parseMediaStreams could not get a frame from the video track");
    }
    CountDown();
  }

  void OnGetAudioBuffer(int32_t result, pp::AudioBuffer buffer) {
    if (result == PP_OK && !buffer.is_null()) {
      pp::VarDictionary audio(data.Get("audio"));
      audio.Set("inputSampleRate", static_cast<int32_t>(buffer.GetSampleRate()));
      audio.Set("bitDepth", 16);
      audio.Set("channelCount", static_cast<int32_t>(buffer.GetNumberOfChannels()));
      data.Set("audio", audio);
      audioTrack.RecycleBuffer(buffer);
    } else if (failure.code == 0) {
      failure = Result(ppapiError, "parseMediaStreams could not get a buffer from the audio track");
    }
    CountDown();
  }

  // The handler destroys the probe inside this call; nothing may follow it.
  void CountDown() {
    if (--count > 0) return;
    handler->ProbeFinished(this, failure, data);
  }

  pp::CompletionCallbackFactory<ParseCallbackWrapper, pp::ThreadSafeThreadTraits> factory;
  pp::MediaStreamVideoTrack videoTrack;
  pp::MediaStreamAudioTrack audioTrack;
  pp::VarDictionary data;  // the message's own dictionary
  T* handler;
  const std::shared_ptr<TrackRequestRegistry> requests;
  int count = 0;  // requests still pending
  Result failure;
};

#endif  // RECORDING_SRC_MEDIA_STREAM_UTILS_H_
