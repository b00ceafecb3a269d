#include "media_streams_encoding_source.h"

#include <time.h>

#include <algorithm>
#include <vector>

#include "audio_utils.h"
#include "module/base_instance.h"
#include "module/image_utils.h"
#include "module/log.h"
#include "module/timerx.h"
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
  const bool withPictures = manager->HasActiveVideo();
  bool withSound = manager->HasActiveAudio();
  {
    sdk_util::AutoLock hold(audioLock);
    // Sound is asked for only when there is somewhere to collect it (an
    // audio track added to a session without an audio section has none).
    withSound = withSound && audioAccumulator != nullptr;
    fadedIn = false;
  }
  origin = SessionOrigin(withPictures, withSound);
  if (withPictures) {
    const int32_t rc = manager->GetVideoFrame(
        factory.NewCallbackWithOutput(&MediaStreamsEncodingSource::OnGetFrame));
    if (rc < PP_OK_COMPLETIONPENDING)
      return Result(ppapiError, "Failed to get first video frame from media stream.");
  }
  if (withSound) {
    const int32_t rc = manager->GetAudioBuffer(
        factory.NewCallbackWithOutput(&MediaStreamsEncodingSource::OnGetAudioBuffer));
    if (rc < PP_OK_COMPLETIONPENDING)
      return Result(ppapiError, "Failed to get first audio buffer from media stream.");
  }
  encoderLoop = pp::MessageLoop::GetCurrent();
  ScheduleCheck();
  return Result();
}

void MediaStreamsEncodingSource::ScheduleCheck() {
  if (!encoderLoop.is_null()) {
    encoderLoop.PostWork(factory.NewCallback(&MediaStreamsEncodingSource::OnCheck), kCheckMs);
  }
}

void MediaStreamsEncodingSource::OnCheck(int32_t result) {
  if (result != PP_OK) return;  // the loop is going
  VANTLE_CHECK_THREAD(encoderThread);
  if (ended) return;
  const double now = TimerX::ticks();
  // A stream whose first item has not come by now may never come (a track
  // that delivers nothing): the other goes on without it.
  if (!origin.settled() && heldSince >= 0 && now - heldSince >= kOriginWaitSeconds)
    SettleOrigin(true);
  Result written;
  {
    WriteFailure::HoldReports heldReports;
    sdk_util::AutoLock hold(audioLock);
    if (audioAccumulator) HandOverIfWaited(&written);
  }
  if (written.code != 0)
    BaseInstance::PostError(static_cast<ErrorCode>(written.code), written.details);
  ScheduleCheck();
}

void MediaStreamsEncodingSource::SettleOrigin(bool force) {
  if (origin.settled() || !origin.Settle(force)) return;
  std::vector<sdk_util::ScopedRef<MediaStreamVideoFrame>> frames;
  frames.swap(heldFrames);
  for (const auto& frame : frames) PostFrame(frame);
  heldSince = -1.0;
  // Released after the lock: each goes back to its track.
  std::vector<sdk_util::ScopedRef<MediaStreamAudioBufferRef>> sound;
  sound.swap(heldSound);
  Result written;
  {
    WriteFailure::HoldReports heldReports;
    sdk_util::AutoLock hold(audioLock);
    for (const auto& reference : sound) {
      if (!audioAccumulator) break;
      const Result r = AddSound(reference->buffer);
      if (written.code == 0) written = r;
    }
  }
  if (written.code != 0)
    BaseInstance::PostError(static_cast<ErrorCode>(written.code), written.details);
}

void MediaStreamsEncodingSource::PostFrame(
    const sdk_util::ScopedRef<MediaStreamVideoFrame>& frame) {
  // The manager's time line starts with the first picture; a picture
  // stamped before the origin (its stream came after the wait) goes first.
  frame->timestamp = std::max(0.0, frame->timestamp + origin.PictureShift() * 1000.0);
  videoQueue.Post(frame);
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
    origin.PicturesBegin(frame->track_timestamp());
    if (origin.settled()) {
      PostFrame(frame);
    } else {
      if (heldSince < 0) heldSince = TimerX::ticks();
      heldFrames.push_back(frame);
    }
    const int32_t rc = manager->GetVideoFrame(
        factory.NewCallbackWithOutput(&MediaStreamsEncodingSource::OnGetFrame));
    if (rc < PP_OK_COMPLETIONPENDING) {
      sdk_util::AutoLock hold(videoQueueLock);
      stopped = videoCapturing;
      videoCapturing = false;
    }
  }
  if (stopped) {
    origin.NoPictures();
    BaseInstance::PostError(ppapiError, kVideoTrackStopped);
  }
  SettleOrigin(false);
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
      origin.SoundBegins(reference->buffer.GetTimestamp());
      if (origin.settled()) {
        written = AddSound(reference->buffer);
      } else {
        if (heldSince < 0) heldSince = TimerX::ticks();
        heldSound.push_back(reference);
      }
    }
  }
  if (written.code != 0)
    BaseInstance::PostError(static_cast<ErrorCode>(written.code), written.details);
  if (!stopped) {
    const int32_t rc = manager->GetAudioBuffer(
        factory.NewCallbackWithOutput(&MediaStreamsEncodingSource::OnGetAudioBuffer));
    if (rc < PP_OK_COMPLETIONPENDING) {
      sdk_util::AutoLock hold(audioLock);
      stopped = audioCapturing;
      audioCapturing = false;
    }
  }
  if (stopped) {
    origin.NoSound();
    BaseInstance::PostError(ppapiError, kAudioTrackStopped);
  }
  SettleOrigin(false);
}

Result MediaStreamsEncodingSource::AddSound(const pp::AudioBuffer& constBuffer) {
  pp::AudioBuffer buffer(constBuffer);
  if (!placement) placement.reset(new SoundPlacement(origin.SoundOrigin()));
  const int channels = static_cast<int>(buffer.GetNumberOfChannels());
  int64_t frames = buffer.GetNumberOfSamples() / buffer.GetNumberOfChannels();
  // Never past the buffer's data, whatever its sample count says.
  frames = std::min<int64_t>(frames, buffer.GetDataBufferSize() / (2 * channels));
  const short* samples = static_cast<const short*>(buffer.GetDataBuffer());
  const SoundPlacement::Step step =
      placement->Place(buffer.GetTimestamp(), buffer.GetSampleRate(), frames);
  Result first;
  Gather(nullptr, step.lead, channels, false, &first);
  Gather(nullptr, step.silence, channels, true, &first);
  // What of the silence has gone to the writer already is taken from the
  // buffer's head instead.
  const int64_t skip = std::min(frames, step.skip + step.takeBack - TakeBackSilence(step.takeBack));
  Gather(samples + skip * channels, frames - skip, channels, false, &first);
  HandOverIfWaited(&first);
  return first;
}

void MediaStreamsEncodingSource::Gather(const short* samples, int64_t frames, int channels,
                                        bool gap, Result* first) {
  AccumulatingAudioBuffer& accumulator = *audioAccumulator;
  while (frames > 0) {
    // A buffer goes over in one piece when it fits; silence fills up.
    if (accumulator.frameCount > 0 &&
        (accumulator.free_frames() == 0 || (samples && accumulator.free_frames() < frames))) {
      const Result r = FlushAccumulatedAudioBuffer();
      if (first->code == 0) *first = r;
    }
    if (accumulator.frameCount == 0) gatheredSince = TimerX::ticks();
    const int at = accumulator.frameCount;
    const int n = static_cast<int>(std::min<int64_t>(frames, accumulator.free_frames()));
    const int added = samples ? accumulator.AddPCMSamples_16(samples, n, channels)
                              : accumulator.AddPCMSamples_16(silent_buffer(), n);
    if (added == 0) break;  // a channel count the accumulator cannot take
    if (samples && !fadedIn && fadeInFrom < 0) fadeInFrom = at;
    if (gap) silenceRuns.push_back({at, added});
    if (samples) samples += int64_t(added) * channels;
    frames -= added;
  }
}

int64_t MediaStreamsEncodingSource::TakeBackSilence(int64_t frames) {
  int64_t left = frames;
  while (left > 0 && !silenceRuns.empty()) {
    SilenceRun& run = silenceRuns.back();
    const int n = static_cast<int>(std::min<int64_t>(left, run.frames));
    // Only sound gathered after it moves up, no later run.
    audioAccumulator->RemoveFrames(run.at + run.frames - n, n);
    run.frames -= n;
    left -= n;
    if (run.frames == 0) silenceRuns.pop_back();
  }
  return frames - left;
}

void MediaStreamsEncodingSource::HandOverIfWaited(Result* first) {
  if (audioAccumulator->frameCount == 0 || TimerX::ticks() - gatheredSince < kSoundWaitSeconds) {
    return;
  }
  const Result r = FlushAccumulatedAudioBuffer();
  if (first->code == 0) *first = r;
}

Result MediaStreamsEncodingSource::FlushAccumulatedAudioBuffer() {
  const int from = fadeInFrom;
  if (from >= 0 && audioWriter) fadedIn = true;
  fadeInFrom = -1;
  silenceRuns.clear();
  return HandOver(*audioAccumulator, from, false);
}

Result MediaStreamsEncodingSource::HandOver(AccumulatingAudioBuffer& accumulator, int fadeInAt,
                                            bool fadeOut) {
  Result r;
  if (!audioWriter) {
    r = Result(videoWriterError, "Received audio frame, audio writer is not configured.");
  } else if (accumulator.frameCount > 0) {
    if (fadeInAt >= 0 && fadeInAt < accumulator.frameCount) {
      AudioUtils::FadeIn(AudioUtils::OffsetChannelPtrs(accumulator.channelData, fadeInAt),
                         std::min(kFadeFrames, accumulator.frameCount - fadeInAt));
    }
    const int fade = std::min(kFadeFrames, static_cast<int>(accumulator.frameCount));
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
  const Result r = HandOver(*last.accumulator, last.fadeInFrom, true);
  if (r.code != 0) BaseInstance::PostError(static_cast<ErrorCode>(r.code), r.details);
}

Result MediaStreamsEncodingSource::End() {
  if (ended) return Result();
  ended = true;
  // What waited for the other stream's first item is recorded all the same.
  SettleOrigin(true);
  FinalSound last;
  {
    sdk_util::AutoLock holdAudio(audioLock);
    sdk_util::AutoLock holdVideo(videoQueueLock);
    audioCapturing = false;
    videoCapturing = false;
    if (audioAccumulator && audioAccumulator->frameCount != 0) {
      last.accumulator = audioAccumulator;
      last.fadeInFrom = fadeInFrom;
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
