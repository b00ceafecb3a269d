/*
 * Turns the page's recording commands, given as dictionaries, into checked and clamped parameters
 * and passes them to the MediaEncoder or to the live media stream manager. HandleMessage
 * dispatches by action on the main thread. A "beginWrite" with parseMediaStreams first runs a
 * Probe, and when it finishes, ProbeFinished re-enters BeginWrite with the probe's data. The one
 * handler is recorded in a static pointer under a static mutex, so SetMediaStreamManager and
 * ClearMediaStreamManager can reach it. Refusals reach the page either as a command completion or
 * as an error.
 */
#include "recording/encoding_message_handler.h"

#include <algorithm>
#include <vector>

#include "media_stream_manager.h"
#include "media_stream_utils.h"
#include "module/log.h"
#include "module/messages.h"
#include "module/page_values.h"
#include "module/util.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/var_array.h"
#include "ppapi/cpp/var_array_buffer.h"
#include "recording/encoding_constants.h"

namespace {

Log s_log("EncodingMessageHandler");

const char kErrorActivateWithNoStream[] = "activateStream action requires a 'stream' property";
const char kNoManager[] = "No media stream manager.";

// An optional integer key of a dictionary, clamped to [low, high];
// `fallback` when absent. `what` names it in a refusal of its type.
Result ReadClamped(const pp::VarDictionary& dictionary, const char* key, const std::string& what,
                   int low, int high, int fallback, int* out) {
  // An absent key gets `fallback` unclamped. A failed read leaves `*out` untouched and returns the
  // refusal.
  if (!dictionary.HasKey(key)) {
    *out = fallback;
    return Result();
  }
  int32_t value = 0;
  const Result r = ReadInteger(dictionary.Get(key), what, &value);
  // Only a present, well-typed value is clamped. For example, 9000 in the range [0, 5000] is
  // stored as 5000.
  if (r.code == 0) *out = std::clamp(value, low, high);
  return r;
}

// The track and id of a section, when it names a track; `prefix` names the
// section in a refusal ("beginWrite video.").
Result ReadTrack(const pp::VarDictionary& section, const std::string& prefix, pp::Var* track,
                 std::string* id) {
  // A section without a track succeeds and leaves `track` and `id` as they were. A track without
  // an id is refused.
  if (!section.HasKey("mediaStreamTrack")) return Result();
  *track = section.Get("mediaStreamTrack");
  if (!section.HasKey("mediaStreamId"))
    return Result(parameterError, "Usage of mediaStreamTrack requires a mediaStreamId property");
  return ReadString(section.Get("mediaStreamId"), prefix + "mediaStreamId", id);
}

Result ParseVideoSection(const pp::Var& value, VideoTrackParameters* video) {
  pp::VarDictionary section;
  Result r = ReadDictionary(value, "beginWrite video", &section);
  if (r.code != 0) return r;
  // Both keys are checked before either is read, so a missing key gets its own message rather than
  // a type refusal.
  if (!section.HasKey("width") || !section.HasKey("height"))
    return Result(parameterError, "Video track is missing width or height");
  r = ReadInteger(section.Get("width"), "beginWrite video.width", &video->width);
  if (r.code == 0)
    r = ReadInteger(section.Get("height"), "beginWrite video.height", &video->height);
  if (r.code != 0) return r;
  // Bounds are checked only after both reads succeed. Each side must lie in [1, kMaxFrameSide].
  if (video->width < 1 || video->height < 1 || video->width > kMaxFrameSide ||
      video->height > kMaxFrameSide) {
    return Result(parameterError,
                  "Video width and height must be between 1 and " + std::to_string(kMaxFrameSide));
  }
  // FPS is read first because keyframeRate's upper bound and its default scale with it. With fps
  // 30, the bounds become kMinKeyframeRate to 30 × kMaxKeyframeRate, and the default becomes 30 ×
  // kDefaultKeyframeSeconds.
  r = ReadClamped(section, "FPS", "beginWrite video.FPS", kMinFps, kMaxFps, kDefaultFps,
                  &video->fps);
  if (r.code == 0) {
    r = ReadClamped(section, "keyframeRate", "beginWrite video.keyframeRate", kMinKeyframeRate,
                    kMaxKeyframeRate * video->fps, kDefaultKeyframeSeconds * video->fps,
                    &video->keyframeRate);
  }
  // The video track and id go straight into the parameters, so a video section without a track
  // leaves them at their defaults.
  if (r.code == 0)
    r = ReadTrack(section, "beginWrite video.", &video->mediaStreamTrack, &video->mediaStreamId);
  if (r.code == 0) {
    r = ReadClamped(section, "compressionSetting", "beginWrite video.compressionSetting",
                    kMinCompression, kMaxCompression, kDefaultCompression,
                    &video->compressionSetting);
  }
  return r;
}

Result ParseAudioSection(const pp::Var& value, AudioTrackParameters* audio) {
  pp::VarDictionary section;
  Result r = ReadDictionary(value, "beginWrite audio", &section);
  if (r.code != 0) return r;
  // EnsureKeys gives the missing key names, and an empty string means all four are present.
  const std::string missing =
      EnsureKeys(section, "bitDepth", "channelCount", "inputSampleRate", "outputSampleRate");
  if (!missing.empty()) return Result(parameterError, "Audio track missing parameter: " + missing);
  // Pairs each key with its destination so one loop reads all four integers; the first failed read
  // stops the parse.
  const struct {
    const char* key;
    int* out;
  } integers[] = {{"bitDepth", &audio->bitDepth},
                  {"channelCount", &audio->channelCount},
                  {"inputSampleRate", &audio->inputSampleRate},
                  {"outputSampleRate", &audio->outputSampleRate}};
  for (const auto& integer : integers) {
    r = ReadInteger(section.Get(integer.key), std::string("beginWrite audio.") + integer.key,
                    integer.out);
    if (r.code != 0) return r;
  }
  // Outside the rates a browser delivers sound at, the resampler's work,
  // memory and output only grow with the ratio of the rates.
  if (audio->inputSampleRate < kMinInputSampleRate) {
    return Result(parameterError, "Audio input sample rate " +
                                      std::to_string(audio->inputSampleRate) + " is below " +
                                      std::to_string(kMinInputSampleRate) + " (the range is " +
                                      std::to_string(kMinInputSampleRate) + " to " +
                                      std::to_string(kMaxInputSampleRate) + ")");
  }
  if (audio->inputSampleRate > kMaxInputSampleRate) {
    return Result(parameterError,
                  "Audio input sample rate must not exceed " + std::to_string(kMaxInputSampleRate));
  }
  // The track is read last, so any sample-rate refusal is reported before a track problem.
  return ReadTrack(section, "beginWrite audio.", &audio->mediaStreamTrack, &audio->mediaStreamId);
}

}  // namespace

// SetMediaStreamManager and ClearMediaStreamManager reach the handler through this pointer.
// s_lock_ guards it and the instance's manager fields.
EncodingMessageHandler* EncodingMessageHandler::s_instance_ = nullptr;
std::mutex EncodingMessageHandler::s_lock_;

// Registering here means a later handler replaces an earlier one as the instance the static
// setters reach.
EncodingMessageHandler::EncodingMessageHandler(MediaEncoder& encoder)
    : encoder(encoder), factory(this) {
  std::lock_guard<std::mutex> hold(s_lock_);
  s_instance_ = this;
}

// Pending callbacks are cancelled first, so OnAddMediaStreamComplete cannot run on a handler being
// torn down. The pointer is cleared only if it still names this handler.
EncodingMessageHandler::~EncodingMessageHandler() {
  factory.CancelAll();
  probes.clear();
  std::lock_guard<std::mutex> hold(s_lock_);
  if (s_instance_ == this) s_instance_ = nullptr;
  manager.reset();
}

bool EncodingMessageHandler::HandleMessage(const std::string& action,
                                           const pp::VarDictionary& data) {
  VANTLE_CHECK_THREAD(onMainThread);
  s_log.Debug("HandleMessage " + action);
  if (action == kMessageBeginWrite) {
    BeginWrite(data);
  } else if (action == kMessageAddMediaStream) {
    AddMediaStream(data);
  } else if (action == kMessageEndWrite) {
    EndWrite();
  } else if (action == kMessageActivateMediaStream) {
    // A missing id is posted as an error. An id of the wrong type is answered as a command
    // completion instead.
    if (!data.HasKey("mediaStreamId")) {
      BaseInstance::PostError(parameterError, kErrorActivateWithNoStream);
    } else {
      std::string id;
      const Result r =
          ReadString(data.Get("mediaStreamId"), "activateMediaStream mediaStreamId", &id);
      if (r.code == 0) {
        ActivateMediaStream(id);
      } else {
        BaseInstance::PostCommandComplete(kMessageActivateMediaStream, r, nullptr);
      }
    }
  } else if (action == kMessageReceiveFrame || action == kMessageReceiveAudioBuffer) {
    // These two actions have no completion, so a refusal goes to the page as an error carrying the
    // Result's code and details.
    const Result r = action == kMessageReceiveFrame ? ReceiveFrame(data) : ReceiveAudioBuffer(data);
    if (r.code != 0) BaseInstance::PostError(static_cast<ErrorCode>(r.code), r.details);
  } else {
    // False tells the caller the action is not this handler's.
    return false;
  }
  return true;
}

void EncodingMessageHandler::BeginWrite(const pp::VarDictionary& data) {
  s_log.Debug("BeginWrite");
  Result r;
  // Presence checks come before any parsing. With neither section present, the file name is not
  // looked at.
  if (!data.HasKey("video") && !data.HasKey("audio")) {
    r = Result(parameterError, "No video or audio sections specified.");
  } else if (!data.HasKey("fileName")) {
    r = Result(parameterError, "No file name specified");
  }
  if (r.code != 0) {
    s_log.Error(std::string("Failed to start encoding session: ") + r.details);
    BaseInstance::PostCommandComplete(kMessageBeginWrite, r, nullptr);
    return;
  }
  // The key's presence alone chooses the probe path; its value is not read.
  if (data.HasKey("parseMediaStreams")) {
    // The probe would take frames from the open session's tracks and begin
    // a second session when it ends: refused before it starts, as a plain
    // second "beginWrite" is.
    if (encoder.SessionOpen()) {
      encoder.RefuseWhileOpen();
      return;
    }
    s_log.Debug("Write data has media streams to parse");
    std::unique_ptr<Probe> probe(new Probe(data, this, encoder.track_requests()));
    // If Start fails, the unique_ptr destroys the probe on return, and it is never listed.
    r = probe->Start();
    if (r.code != 0) {
      BaseInstance::PostCommandComplete(kMessageBeginWrite, r, nullptr);
      return;
    }
    // The list keeps the probe alive until ProbeFinished removes it.
    probes.push_back(std::move(probe));
    return;
  }
  EncodingParameters parameters;
  r = ParseBeginWrite(data, &parameters);
  if (r.code != 0) {
    BaseInstance::PostCommandComplete(kMessageBeginWrite, r, nullptr);
    return;
  }
  encoder.BeginWrite(parameters);
}

Result EncodingMessageHandler::ParseBeginWrite(const pp::VarDictionary& data,
                                               EncodingParameters* parameters) {
  // BeginWrite has already checked that fileName is present; this only checks its type.
  Result r = ReadString(data.Get("fileName"), "beginWrite fileName", &parameters->fileName);
  if (r.code != 0) return r;
  // fileType is optional, and only "avi" is accepted. Either way the stored type is 0.
  if (data.HasKey("fileType")) {
    std::string type;
    r = ReadString(data.Get("fileType"), "beginWrite fileType", &type);
    if (r.code != 0) return r;
    if (type != "avi") return Result(parameterError, "File type is invalid or missing.");
  }
  parameters->fileType = 0;

  // Each section yields at most one track, so the video and audio vectors hold zero or one entry.
  if (data.HasKey("video")) {
    VideoTrackParameters video;
    r = ParseVideoSection(data.Get("video"), &video);
    if (r.code != 0) return r;
    parameters->video.push_back(video);
  }
  if (data.HasKey("audio")) {
    AudioTrackParameters audio;
    r = ParseAudioSection(data.Get("audio"), &audio);
    if (r.code != 0) return r;
    parameters->audio.push_back(audio);
  }
  // The capture delay comes last, and its Result is the whole parse's Result. Absent means 0, and
  // any value is clamped to [0, kMaxCaptureDelayMs].
  return ReadClamped(data, "captureDelay", "beginWrite captureDelay", 0, kMaxCaptureDelayMs, 0,
                     &parameters->captureDelay);
}

void EncodingMessageHandler::ProbeFinished(Probe* probe, const Result& result,
                                           const pp::VarDictionary& data) {
  VANTLE_CHECK_THREAD(onMainThread);
  // A failed probe answers "beginWrite" itself. A successful one re-runs BeginWrite on the data it
  // returned, so every check applies again.
  if (result.code != 0) {
    BaseInstance::PostCommandComplete(kMessageBeginWrite, result, nullptr);
  } else {
    BeginWrite(data);
  }
  // Removing the probe from the list destroys it through its unique_ptr. This therefore comes
  // after every use of `result` and `data`.
  probes.remove_if([probe](const std::unique_ptr<Probe>& p) { return p.get() == probe; });
}

void EncodingMessageHandler::AddMediaStream(const pp::VarDictionary& data) {
  Result r;
  // The track is checked before the id, and the first missing key is the one reported.
  if (!data.HasKey("mediaStreamTrack")) {
    r = Result(parameterError, "Command data missing 'mediaStreamTrack' property.");
  } else if (!data.HasKey("mediaStreamId")) {
    r = Result(parameterError, "Command data missing 'mediaStreamId' property");
  }
  MediaStreamManager::StreamInfo info;
  if (r.code == 0)
    r = ReadString(data.Get("mediaStreamId"), "addMediaStream mediaStreamId", &info.id);
  if (r.code == 0) {
    info.resource = data.Get("mediaStreamTrack").AsResource();
    // The manager is held weakly; the locked copy keeps it alive for this call. It is empty when
    // no manager is set or the manager has gone.
    boost::shared_ptr<MediaStreamManager> live = LiveManager();
    if (!live) {
      r = Result(internalError, kNoManager);
    } else {
      r = live->AddStream(info,
                          factory.NewCallback(&EncodingMessageHandler::OnAddMediaStreamComplete));
      // On success, OnAddMediaStreamComplete posts the answer. Every other path falls through and
      // answers here.
      if (r.code == 0) return;  // completed by the callback
    }
  }
  BaseInstance::PostCommandComplete(kMessageAddMediaStream, r, nullptr);
}

void EncodingMessageHandler::OnAddMediaStreamComplete(int32_t result) {
  VANTLE_CHECK_THREAD(onMainThread);
  // Any result other than PP_OK becomes a ppapiError with empty details.
  BaseInstance::PostCommandComplete(kMessageAddMediaStream,
                                    result == PP_OK ? Result() : Result(ppapiError, ""), nullptr);
}

void EncodingMessageHandler::ActivateMediaStream(const std::string& id) {
  boost::shared_ptr<MediaStreamManager> live = LiveManager();
  // The manager's own Result is the answer. Without a manager, the answer is an internalError.
  BaseInstance::PostCommandComplete(
      kMessageActivateMediaStream,
      live ? live->ActivateStream(id) : Result(internalError, kNoManager), nullptr);
}

void EncodingMessageHandler::EndWrite() {
  s_log.Debug("EndWrite");
  encoder.EndWrite();
}

Result EncodingMessageHandler::ReceiveFrame(const pp::VarDictionary& data) {
  const std::string missing = EnsureKeys(data, "width", "height", "timeStampMS", "buffer");
  if (!missing.empty()) return Result(parameterError, "Frame data missing parameter: " + missing);
  const pp::Var bufferValue = data.Get("buffer");
  // The buffer's type is checked before the integers are read, so a non-buffer is refused even
  // when the sizes are bad.
  if (!bufferValue.is_array_buffer())
    return Result(parameterError, "receiveFrame buffer must be an ArrayBuffer");
  int32_t width = 0, height = 0;
  double timestamp = 0.0;
  Result r = ReadInteger(data.Get("width"), "receiveFrame width", &width);
  if (r.code == 0) r = ReadInteger(data.Get("height"), "receiveFrame height", &height);
  if (r.code == 0) r = ReadNumber(data.Get("timeStampMS"), "receiveFrame timeStampMS", &timestamp);
  if (r.code != 0) return r;
  if (width < 1 || height < 1 || width > kMaxFrameSide || height > kMaxFrameSide) {
    return Result(parameterError, "receiveFrame width and height must be between 1 and " +
                                      std::to_string(kMaxFrameSide));
  }
  // Zero is allowed; only a negative time stamp is refused.
  if (timestamp < 0) return Result(parameterError, "receiveFrame timeStampMS must not be negative");
  pp::VarArrayBuffer buffer(bufferValue);
  // Four bytes per pixel, computed in 64 bits so the product cannot overflow. For example, 640×480
  // needs 1,228,800 bytes. A larger buffer is accepted.
  const uint64_t needed = uint64_t(width) * uint64_t(height) * 4;
  if (buffer.ByteLength() < needed) {
    return Result(parameterError, "receiveFrame buffer holds " +
                                      std::to_string(buffer.ByteLength()) + " bytes, a " +
                                      std::to_string(width) + "x" + std::to_string(height) +
                                      " frame needs " + std::to_string(needed));
  }
  return encoder.ReceiveVideoFrame(width, height, timestamp, buffer);
}

Result EncodingMessageHandler::ReceiveAudioBuffer(const pp::VarDictionary& data) {
  // Both an absent key and an empty array are refused.
  const pp::VarArray channelData(data.Get("channelData"));
  if (!data.HasKey("channelData") || channelData.GetLength() == 0)
    return Result(parameterError, "ReceiveAudioBuffer called with no channel data");
  // Also bounds the memory the sound queue may hold.
  if (channelData.GetLength() > uint32_t(kMaxSoundChannels)) {
    return Result(parameterError, "receiveAudioBuffer channelData holds " +
                                      std::to_string(channelData.GetLength()) +
                                      " channels, more than " + std::to_string(kMaxSoundChannels));
  }
  std::vector<pp::VarArrayBuffer> channels;
  for (uint32_t i = 0; i < channelData.GetLength(); ++i) {
    const pp::Var element = channelData.Get(i);
    // Every channel must have the first channel's byte length, and that length must be a multiple
    // of 4. So channels of 4096 and 4096 bytes pass, while 4096 and 4092 are refused.
    const uint32_t length = pp::VarArrayBuffer(element).ByteLength();
    if (!element.is_array_buffer() || length % 4 != 0 ||
        (!channels.empty() && length != channels[0].ByteLength())) {
      return Result(parameterError,
                    "receiveAudioBuffer channelData must hold ArrayBuffers of one length, a "
                    "multiple of 4 bytes");
    }
    channels.push_back(pp::VarArrayBuffer(element));
  }
  return encoder.ReceiveAudioBuffer(channels);
}

// The lock is taken because SetMediaStreamManager and ClearMediaStreamManager write `manager`
// under the same lock.
boost::shared_ptr<MediaStreamManager> EncodingMessageHandler::LiveManager() {
  std::lock_guard<std::mutex> hold(s_lock_);
  return manager.lock();
}

// This sets the manager on the registered handler. With no handler registered, the manager is
// dropped. managerIdentity keeps the raw pointer so ClearMediaStreamManager can match it even
// after the weak pointer has expired.
void EncodingMessageHandler::SetMediaStreamManager(
    const boost::weak_ptr<MediaStreamManager>& manager) {
  std::lock_guard<std::mutex> hold(s_lock_);
  if (!s_instance_) return;
  s_instance_->manager = manager;
  s_instance_->managerIdentity = manager.lock().get();
}

// Only the manager last set can clear itself. After Set(A), Set(B) and Clear(A), B stays in place.
void EncodingMessageHandler::ClearMediaStreamManager(const MediaStreamManager* which) {
  std::lock_guard<std::mutex> hold(s_lock_);
  if (!s_instance_ || s_instance_->managerIdentity != which) return;
  s_instance_->manager.reset();
  s_instance_->managerIdentity = nullptr;
}
