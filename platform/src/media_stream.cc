// The capture-track classes over the synthetic tracks of media_track.cc.
#include "media_track.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/audio_buffer.h"
#include "ppapi/cpp/media_stream_audio_track.h"
#include "ppapi/cpp/media_stream_video_track.h"
#include "ppapi/cpp/video_frame.h"

namespace pp {

namespace {

template <typename Impl>
Impl* As(const Resource& resource) {
  return dynamic_cast<Impl*>(resource.stub_object().get());
}

pp_stub::TrackImpl* TrackOf(const Resource& resource, bool video) {
  pp_stub::TrackImpl* track = As<pp_stub::TrackImpl>(resource);
  return track && track->is_video() == video ? track : nullptr;
}

}  // namespace

// --- VideoFrame -------------------------------------------------------------

VideoFrame::VideoFrame(const Resource& resource) {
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
  return is_null() ? nullptr : As<pp_stub::VideoFrameImpl>(*this)->data.data();
}

uint32_t VideoFrame::GetDataBufferSize() const {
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
  return is_null() ? PP_AUDIOBUFFER_SAMPLERATE_UNKNOWN
                   : static_cast<PP_AudioBuffer_SampleRate>(
                         As<pp_stub::AudioBufferImpl>(*this)->sample_rate);
}

PP_AudioBuffer_SampleSize AudioBuffer::GetSampleSize() const {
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

uint32_t AudioBuffer::GetDataBufferSize() const { return GetNumberOfSamples() * 2; }

// --- MediaStreamVideoTrack --------------------------------------------------

MediaStreamVideoTrack::MediaStreamVideoTrack(const Resource& resource) {
  if (TrackOf(resource, true)) object_ = resource.stub_object();
}

bool MediaStreamVideoTrack::IsMediaStreamVideoTrack(const Resource& resource) {
  return TrackOf(resource, true) != nullptr;
}

int32_t MediaStreamVideoTrack::Configure(const int32_t attributes[],
                                         const CompletionCallback& callback) {
  return is_null() ? PP_ERROR_BADRESOURCE : TrackOf(*this, true)->Configure(attributes, callback);
}

int32_t MediaStreamVideoTrack::GetAttrib(PP_MediaStreamVideoTrack_Attrib attribute,
                                         int32_t* value) {
  return is_null() ? PP_ERROR_BADRESOURCE : TrackOf(*this, true)->GetAttrib(attribute, value);
}

std::string MediaStreamVideoTrack::GetId() const {
  return is_null() ? std::string() : TrackOf(*this, true)->spec().id;
}

bool MediaStreamVideoTrack::HasEnded() const {
  return is_null() || TrackOf(*this, true)->HasEnded();
}

int32_t MediaStreamVideoTrack::GetFrame(const CompletionCallbackWithOutput<VideoFrame>& callback) {
  if (is_null()) return PP_ERROR_BADRESOURCE;
  VideoFrame* output = callback.output();
  return TrackOf(*this, true)
      ->Request(
          [output](const Resource& item) {
            if (output) *output = VideoFrame(item);
          },
          callback);
}

int32_t MediaStreamVideoTrack::RecycleFrame(const VideoFrame& frame) {
  return is_null() ? PP_ERROR_BADRESOURCE : TrackOf(*this, true)->Recycle(frame);
}

void MediaStreamVideoTrack::Close() {
  if (!is_null()) TrackOf(*this, true)->Close();
}

// --- MediaStreamAudioTrack --------------------------------------------------

MediaStreamAudioTrack::MediaStreamAudioTrack(const Resource& resource) {
  if (TrackOf(resource, false)) object_ = resource.stub_object();
}

bool MediaStreamAudioTrack::IsMediaStreamAudioTrack(const Resource& resource) {
  return TrackOf(resource, false) != nullptr;
}

int32_t MediaStreamAudioTrack::Configure(const int32_t attributes[],
                                         const CompletionCallback& callback) {
  return is_null() ? PP_ERROR_BADRESOURCE : TrackOf(*this, false)->Configure(attributes, callback);
}

int32_t MediaStreamAudioTrack::GetAttrib(PP_MediaStreamAudioTrack_Attrib attribute,
                                         int32_t* value) {
  return is_null() ? PP_ERROR_BADRESOURCE : TrackOf(*this, false)->GetAttrib(attribute, value);
}

std::string MediaStreamAudioTrack::GetId() const {
  return is_null() ? std::string() : TrackOf(*this, false)->spec().id;
}

bool MediaStreamAudioTrack::HasEnded() const {
  return is_null() || TrackOf(*this, false)->HasEnded();
}

int32_t MediaStreamAudioTrack::GetBuffer(
    const CompletionCallbackWithOutput<AudioBuffer>& callback) {
  if (is_null()) return PP_ERROR_BADRESOURCE;
  AudioBuffer* output = callback.output();
  return TrackOf(*this, false)
      ->Request(
          [output](const Resource& item) {
            if (output) *output = AudioBuffer(item);
          },
          callback);
}

int32_t MediaStreamAudioTrack::RecycleBuffer(const AudioBuffer& buffer) {
  return is_null() ? PP_ERROR_BADRESOURCE : TrackOf(*this, false)->Recycle(buffer);
}

void MediaStreamAudioTrack::Close() {
  if (!is_null()) TrackOf(*this, false)->Close();
}

}  // namespace pp
