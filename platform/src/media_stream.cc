// The capture-track classes, and the frames and buffers they deliver, over
// the tracks of media_track.cc.
#include "media_track.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/audio_buffer.h"
#include "ppapi/cpp/media_stream_audio_track.h"
#include "ppapi/cpp/media_stream_video_track.h"
#include "ppapi/cpp/video_frame.h"

namespace pp {

namespace {

// dynamic_cast yields null when the resource holds no object or an object of another type. This is
// what lets the constructors below reject a wrong resource.
template <typename Impl>
Impl* As(const Resource& resource) {
  return dynamic_cast<Impl*>(resource.stub_object().get());
}

}  // namespace

// --- VideoFrame -------------------------------------------------------------

VideoFrame::VideoFrame(const Resource& resource) {
  // A resource that holds no VideoFrameImpl leaves this frame null.
  if (As<pp_stub::VideoFrameImpl>(resource)) object_ = resource.stub_object();
}

PP_TimeDelta VideoFrame::GetTimestamp() const {
  return is_null() ? 0.0 : As<pp_stub::VideoFrameImpl>(*this)->timestamp;
}

void VideoFrame::SetTimestamp(PP_TimeDelta timestamp) {
  if (!is_null()) As<pp_stub::VideoFrameImpl>(*this)->timestamp = timestamp;
}

PP_VideoFrame_Format VideoFrame::GetFormat() const {
  return is_null() ? PP_VIDEOFRAME_FORMAT_UNKNOWN : As<pp_stub::VideoFrameImpl>(*this)->format;
}

bool VideoFrame::GetSize(Size* size) const {
  if (is_null()) return false;
  *size = As<pp_stub::VideoFrameImpl>(*this)->size;
  return true;
}

void* VideoFrame::GetDataBuffer() {
  // Points into the frame's own storage, valid while some resource holds the frame.
  return is_null() ? nullptr : As<pp_stub::VideoFrameImpl>(*this)->data.data();
}

uint32_t VideoFrame::GetDataBufferSize() const {
  // A null frame reports a buffer of 0 bytes.
  return is_null() ? 0 : static_cast<uint32_t>(As<pp_stub::VideoFrameImpl>(*this)->data.size());
}

// --- AudioBuffer ------------------------------------------------------------

AudioBuffer::AudioBuffer(const Resource& resource) {
  if (As<pp_stub::AudioBufferImpl>(resource)) object_ = resource.stub_object();
}

PP_TimeDelta AudioBuffer::GetTimestamp() const {
  return is_null() ? 0.0 : As<pp_stub::AudioBufferImpl>(*this)->timestamp;
}

void AudioBuffer::SetTimestamp(PP_TimeDelta timestamp) {
  if (!is_null()) As<pp_stub::AudioBufferImpl>(*this)->timestamp = timestamp;
}

PP_AudioBuffer_SampleRate AudioBuffer::GetSampleRate() const {
  // Returns the stored rate as the enum, unchecked.
  return is_null() ? PP_AUDIOBUFFER_SAMPLERATE_UNKNOWN
                   : static_cast<PP_AudioBuffer_SampleRate>(
                         As<pp_stub::AudioBufferImpl>(*this)->sample_rate);
}

PP_AudioBuffer_SampleSize AudioBuffer::GetSampleSize() const {
  // Every buffer holds 16-bit samples, so only a null buffer reports unknown.
  return is_null() ? PP_AUDIOBUFFER_SAMPLESIZE_UNKNOWN : PP_AUDIOBUFFER_SAMPLESIZE_16_BITS;
}

uint32_t AudioBuffer::GetNumberOfChannels() const {
  return is_null() ? 0 : static_cast<uint32_t>(As<pp_stub::AudioBufferImpl>(*this)->channels);
}

uint32_t AudioBuffer::GetNumberOfSamples() const {
  return is_null() ? 0 : static_cast<uint32_t>(As<pp_stub::AudioBufferImpl>(*this)->samples.size());
}

void* AudioBuffer::GetDataBuffer() {
  return is_null() ? nullptr : As<pp_stub::AudioBufferImpl>(*this)->samples.data();
}

// Two bytes per int16 element, and 0 for a null buffer.
uint32_t AudioBuffer::GetDataBufferSize() const { return GetNumberOfSamples() * 2; }

}  // namespace pp

// --- The tracks ---------------------------------------------------------------

namespace pp_stub {

// Accepts the resource only when it holds a track of the requested kind, video or audio. Otherwise
// the track stays null.
MediaStreamTrackBase::MediaStreamTrackBase(const pp::Resource& resource, bool video) {
  if (TrackOfKind(resource, video)) object_ = resource.stub_object();
}

bool MediaStreamTrackBase::IsTrackOfKind(const pp::Resource& resource, bool video) {
  return TrackOfKind(resource, video) != nullptr;
}

int32_t MediaStreamTrackBase::Configure(const int32_t attributes[],
                                        const pp::CompletionCallback& callback) {
  // Each call on a null track fails with PP_ERROR_BADRESOURCE, or reads as empty or ended, without
  // touching TrackImpl.
  return is_null() ? PP_ERROR_BADRESOURCE : TrackOf(*this)->Configure(attributes, callback);
}

std::string MediaStreamTrackBase::GetId() const {
  return is_null() ? std::string() : TrackOf(*this)->id();
}

// A null track counts as ended.
bool MediaStreamTrackBase::HasEnded() const { return is_null() || TrackOf(*this)->HasEnded(); }

void MediaStreamTrackBase::Close() {
  if (!is_null()) TrackOf(*this)->Close();
}

int32_t MediaStreamTrackBase::GetAttribute(int32_t attribute, int32_t* value) {
  return is_null() ? PP_ERROR_BADRESOURCE : TrackOf(*this)->GetAttrib(attribute, value);
}

int32_t MediaStreamTrackBase::Request(std::function<void(const pp::Resource&)> output,
                                      const pp::CompletionCallback& callback) {
  return is_null() ? PP_ERROR_BADRESOURCE : TrackOf(*this)->Request(std::move(output), callback);
}

int32_t MediaStreamTrackBase::Recycle(const pp::Resource& item) {
  return is_null() ? PP_ERROR_BADRESOURCE : TrackOf(*this)->Recycle(item);
}

}  // namespace pp_stub

namespace pp {

int32_t MediaStreamVideoTrack::GetFrame(const CompletionCallbackWithOutput<VideoFrame>& callback) {
  // The output pointer is taken now. The lambda writes it when the track delivers, before the
  // callback runs.
  VideoFrame* output = callback.output();
  return Request(
      [output](const Resource& item) {
        if (output) *output = VideoFrame(item);
      },
      callback);
}

int32_t MediaStreamAudioTrack::GetBuffer(
    const CompletionCallbackWithOutput<AudioBuffer>& callback) {
  AudioBuffer* output = callback.output();
  return Request(
      [output](const Resource& item) {
        if (output) *output = AudioBuffer(item);
      },
      callback);
}

}  // namespace pp
