#include "media_streams_encoding_source.h"

#include <time.h>

#include <algorithm>
#include <vector>

#include "audio_utils.h"
#include "module/base_instance.h"
#include "module/image_utils.h"
#include "module/log.h"
#include "pepper_factory.h"
#include "ppapi/c/pp_errors.h"
#include "sdk_util/auto_lock.h"
#include "write_failure.h"

namespace {

Log s_log("MediaStreamsEncodingSource");

const char kVideoTrackStopped[] =
    "The video track stopped delivering frames; the recording goes on without new pictures";
const char kAudioTrackStopped[] =
    "The audio track stopped delivering sound; the recording goes on without new sound";

// Zero samples for a fill step of up to the accumulator's capacity in
// stereo.
const short* silent_buffer() {
  static const std::vector<short> silence(MediaStreamsEncodingSource::kAccumulatorFrames * 2, 0);
  return silence.data();
}

void SleepMilliseconds(int ms) {
  timespec delay{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&delay, &delay) != 0) {
  }
}

}  // namespace

boost::shared_ptr<MediaStreamsEncodingSource> MediaStreamsEncodingSource::Create(
    const std::shared_ptr<MediaStreamManager::Registry>& requests,
    const boost::shared_ptr<VideoWriterInterface>& videoWriter,
    const boost::shared_ptr<AudioWriterInterface>& audioWriter) {
  return boost::shared_ptr<MediaStreamsEncodingSource>(
      new MediaStreamsEncodingSource(requests, videoWriter, audioWriter));
}

MediaStreamsEncodingSource::MediaStreamsEncodingSource(
    const std::shared_ptr<MediaStreamManager::Registry>& requests,
    const boost::shared_ptr<VideoWriterInterface>& videoWriter,
    const boost::shared_ptr<AudioWriterInterface>& audioWriter)
    : factory(this),
      requests(requests),
      videoWriter(videoWriter),
      audioWriter(audioWriter),
      videoQueue(PepperFactory::instance()->CreateSimpleThread(), [this] { DoAddVideoFrame(); }),
      audioQueue(PepperFactory::instance()->CreateSimpleThread(),
                 [this] { DoFlushAccumulatedAudioBuffer(); }) {
  videoQueue.Start();
  audioQueue.Start();
}

MediaStreamsEncodingSource::~MediaStreamsEncodingSource() {
  End();  // stops the workers
  factory.CancelAll();
}

Result MediaStreamsEncodingSource::Start(const EncodingParameters& parameters) {
  VANTLE_CHECK_THREAD(encoderThread);
  if (!videoQueue.started() || !audioQueue.started())
    return Result(ppapiError, "Failed to start the recording's worker threads");
  if (parameters.has_video()) {
    outputWidth = parameters.video[0].width;
    outputHeight = parameters.video[0].height;
    rgbaPool.reset(new BufferPool<unsigned char>(
        ImageUtils::GetRGBAAllocationSize(outputWidth, outputHeight)));
    yuvPool.reset(
        new BufferPool<unsigned char>(ImageUtils::GetYUVAllocationSize(outputWidth, outputHeight)));
  }
  const Result r = InitializeMediaStreams(parameters);
  if (r.code != 0) return r;
  if (parameters.captureDelay > 0) SleepMilliseconds(parameters.captureDelay);
  return StartCapture();
}

Result MediaStreamsEncodingSource::InitializeMediaStreams(const EncodingParameters& parameters) {
  manager = MediaStreamManager::Create(requests, rgbaPool, yuvPool);
  if (parameters.has_video() && !parameters.video[0].mediaStreamTrack.is_undefined()) {
    MediaStreamManager::StreamInfo info{parameters.video[0].mediaStreamTrack.AsResource(),
                                        parameters.video[0].mediaStreamId};
    const Result r = manager->AddStream(info, pp::BlockUntilComplete());
    if (r.code != 0) {
      s_log.Error(std::string("Failed to initialize video stream: ") + r.details);
      return r;
    }
  }
  if (parameters.has_audio() && !parameters.audio[0].mediaStreamTrack.is_undefined()) {
    MediaStreamManager::StreamInfo info{parameters.audio[0].mediaStreamTrack.AsResource(),
                                        parameters.audio[0].mediaStreamId};
    const Result r = manager->AddStream(info, pp::BlockUntilComplete());
    if (r.code != 0) {
      s_log.Error(r.details);
      return r;
    }
    sdk_util::AutoLock hold(audioLock);
    audioAccumulator.reset(
        new AccumulatingAudioBuffer(kAccumulatorFrames, parameters.audio[0].channelCount));
  }
  return Result();
}

Result MediaStreamsEncodingSource::StartCapture() {
  if (manager->HasActiveVideo()) {
    const int32_t rc = manager->GetVideoFrame(
        factory.NewCallbackWithOutput(&MediaStreamsEncodingSource::OnGetFrame));
    if (rc < PP_OK_COMPLETIONPENDING)
      return Result(ppapiError, "Failed to get first video frame from media stream.");
  }
  bool withSound;
  {
    sdk_util::AutoLock hold(audioLock);
    // Sound is asked for only when there is somewhere to collect it (an
    // audio track added to a session without an audio section has none).
    withSound = audioAccumulator != nullptr;
    fadedIn = false;
  }
  if (withSound && manager->HasActiveAudio()) {
    const int32_t rc = manager->GetAudioBuffer(
        factory.NewCallbackWithOutput(&MediaStreamsEncodingSource::OnGetAudioBuffer));
    if (rc < PP_OK_COMPLETIONPENDING)
      return Result(ppapiError, "Failed to get first audio buffer from media stream.");
  }
  return Result();
}

void MediaStreamsEncodingSource::OnGetFrame(int32_t result,
                                            sdk_util::ScopedRef<MediaStreamVideoFrame> frame) {
  VANTLE_CHECK_THREAD(encoderThread);
  bool stopped;
  {
    sdk_util::AutoLock hold(videoQueueLock);
    if (!videoCapturing) return;  // the frame goes back to its track with its last reference
    stopped = result != PP_OK || !frame;
    if (stopped) videoCapturing = false;
  }
  if (!stopped) {
    videoQueue.Post(frame);
    const int32_t rc = manager->GetVideoFrame(
        factory.NewCallbackWithOutput(&MediaStreamsEncodingSource::OnGetFrame));
    if (rc >= PP_OK_COMPLETIONPENDING) return;
    sdk_util::AutoLock hold(videoQueueLock);
    stopped = videoCapturing;
    videoCapturing = false;
  }
  if (stopped) BaseInstance::PostError(ppapiError, kVideoTrackStopped);
}

void MediaStreamsEncodingSource::DoAddVideoFrame() {
  Result r;
  if (!videoWriter) {
    r = Result(videoWriterError, "Received video frame, but no video writer is configured.");
  } else {
    sdk_util::ScopedRef<MediaStreamVideoFrame> frame;
    if (!videoQueue.Take(&frame)) return;
    if (frame->width != outputWidth || frame->height != outputHeight) {
      frame->SetOutputSize(pp::Size(std::max(outputWidth, 0), std::max(outputHeight, 0)));
    }
    if (frame->width != outputWidth || frame->height != outputHeight) {
      r = Result(videoWriterError,
                 "Dropped a video frame that could not be scaled to the recording's size");
    } else {
      r = videoWriter->WriteFrame(frame);
    }
  }
  if (r.code != 0) BaseInstance::PostError(static_cast<ErrorCode>(r.code), r.details);
}

void MediaStreamsEncodingSource::OnGetAudioBuffer(
    int32_t result, sdk_util::ScopedRef<MediaStreamAudioBufferRef> reference) {
  VANTLE_CHECK_THREAD(encoderThread);
  Result written;
  bool stopped;
  {
    // A failed write met under audioLock is told once the lock is let go.
    WriteFailure::HoldReports heldReports;
    sdk_util::AutoLock hold(audioLock);
    if (!audioCapturing) return;
    stopped = result != PP_OK || !reference || reference->buffer.GetNumberOfChannels() == 0;
    if (stopped) {
      audioCapturing = false;
    } else {
      written = AddSound(reference->buffer);
    }
  }
  if (written.code != 0)
    BaseInstance::PostError(static_cast<ErrorCode>(written.code), written.details);
  if (!stopped) {
    const int32_t rc = manager->GetAudioBuffer(
        factory.NewCallbackWithOutput(&MediaStreamsEncodingSource::OnGetAudioBuffer));
    if (rc >= PP_OK_COMPLETIONPENDING) return;
    sdk_util::AutoLock hold(audioLock);
    stopped = audioCapturing;
    audioCapturing = false;
  }
  if (stopped) BaseInstance::PostError(ppapiError, kAudioTrackStopped);
}

Result MediaStreamsEncodingSource::AddSound(const pp::AudioBuffer& constBuffer) {
  pp::AudioBuffer buffer(constBuffer);
  AccumulatingAudioBuffer& accumulator = *audioAccumulator;
  Result first;
  auto flush = [&] {
    const Result r = FlushAccumulatedAudioBuffer();
    if (first.code == 0) first = r;
  };
  const int64_t rate = buffer.GetSampleRate();
  const int64_t pos = static_cast<int64_t>(static_cast<double>(rate) * buffer.GetTimestamp());
  if (nextSamplePos >= 0) {
    int64_t gap = pos - nextSamplePos;
    if (gap > rate * kMaxSilenceSeconds) gap = 0;  // a jump of the time line: no fill
    while (gap > 0) {
      const int n = static_cast<int>(std::min<int64_t>(gap, accumulator.free_frames()));
      accumulator.AddPCMSamples_16(silent_buffer(), n);
      gap -= n;
      if (gap > 0) flush();
    }
  }
  const int channels = static_cast<int>(buffer.GetNumberOfChannels());
  int frames = static_cast<int>(buffer.GetNumberOfSamples() / buffer.GetNumberOfChannels());
  // Never past the buffer's data, whatever its sample count says.
  frames = std::min<int64_t>(frames, buffer.GetDataBufferSize() / (2 * channels));
  const short* samples = static_cast<const short*>(buffer.GetDataBuffer());
  int added = 0;
  while (added < frames) {
    if (accumulator.free_frames() < frames - added && accumulator.frameCount > 0) flush();
    const int n =
        accumulator.AddPCMSamples_16(samples + int64_t(added) * channels, frames - added, channels);
    if (n == 0) break;  // a channel count the accumulator cannot take
    added += n;
  }
  nextSamplePos = pos + frames;
  return first;
}

Result MediaStreamsEncodingSource::FlushAccumulatedAudioBuffer() {
  const bool fadeIn = !fadedIn && audioAccumulator->frameCount > 0;
  if (fadeIn && audioWriter) fadedIn = true;
  return HandOver(*audioAccumulator, fadeIn, false);
}

Result MediaStreamsEncodingSource::HandOver(AccumulatingAudioBuffer& accumulator, bool fadeIn,
                                            bool fadeOut) {
  Result r;
  if (!audioWriter) {
    r = Result(videoWriterError, "Received audio frame, audio writer is not configured.");
  } else if (accumulator.frameCount > 0) {
    const int fade = std::min(kFadeFrames, static_cast<int>(accumulator.frameCount));
    if (fadeIn) AudioUtils::FadeIn(accumulator.channelData, fade);
    if (fadeOut) {
      AudioUtils::FadeOut(
          AudioUtils::OffsetChannelPtrs(accumulator.channelData, accumulator.frameCount - fade),
          fade);
    }
    sdk_util::ScopedRef<RawPointerAudioBuffer> block(
        new RawPointerAudioBuffer(accumulator.frameCount, accumulator.channelData));
    r = audioWriter->WriteBuffer(*block);
  }
  accumulator.Reset();
  return r;
}

void MediaStreamsEncodingSource::DoFlushAccumulatedAudioBuffer() {
  // The accumulator was moved into the work: nothing else touches it now.
  FinalSound last;
  if (!audioQueue.Take(&last)) return;
  const Result r = HandOver(*last.accumulator, last.fadeIn, true);
  if (r.code != 0) BaseInstance::PostError(static_cast<ErrorCode>(r.code), r.details);
}

Result MediaStreamsEncodingSource::End() {
  if (ended) return Result();
  ended = true;
  FinalSound last;
  {
    sdk_util::AutoLock holdAudio(audioLock);
    sdk_util::AutoLock holdVideo(videoQueueLock);
    audioCapturing = false;
    videoCapturing = false;
    if (audioAccumulator && audioAccumulator->frameCount != 0) {
      last.accumulator = audioAccumulator;
      last.fadeIn = !fadedIn;
    }
    audioAccumulator.reset();
  }
  videoQueue.Close();
  if (last.accumulator) audioQueue.Post(std::move(last));
  audioQueue.Close();
  // Each worker runs its work in order: once drained, every frame taken and
  // the last sound have been written; then the workers go with the session,
  // and frames that found no writer go back to their track.
  videoQueue.Finish();
  audioQueue.Finish();
  manager.reset();
  return Result();
}
