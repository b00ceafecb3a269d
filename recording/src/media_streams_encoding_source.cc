/*
 * Drives capture from the manager's tracks on the encoder thread and hands the results to writers
 * through two worker queues. Start builds the pools and the manager, sleeps any capture delay,
 * then StartCapture issues the first frame and sound requests and begins the periodic OnCheck.
 * Each track callback asks for its next item; until SessionOrigin is settled, items are copied and
 * held, and SettleOrigin releases them in arrival order. Pictures go to videoQueue, where
 * DoAddVideoFrame scales and writes them, while sound is placed and gathered under audioLock. End
 * stops both streams, posts the gatherer for its last Finish on audioQueue and drains both
 * workers.
 */
#include "media_streams_encoding_source.h"

#include <time.h>

#include <algorithm>
#include <vector>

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

void SleepMilliseconds(int ms) {
  // E.g. 1500 ms gives 1 s and 500000000 ns; an interrupted nanosleep writes the time left back
  // into delay, so the loop sleeps only the rest.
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
      audioQueue(PepperFactory::instance()->CreateSimpleThread(), [this] { DoFinishSound(); }) {
  // A thread that failed to start is reported by Start, which checks started().
  videoQueue.Start();
  audioQueue.Start();
}

MediaStreamsEncodingSource::~MediaStreamsEncodingSource() {
  // End does nothing once ended is set, so an earlier explicit End is not repeated; CancelAll then
  // stops pending callbacks from reaching this object.
  End();  // stops the workers
  factory.CancelAll();
}

Result MediaStreamsEncodingSource::Start(const EncodingParameters& parameters) {
  VANTLE_CHECK_THREAD(encoderThread);
  if (!videoQueue.started() || !audioQueue.started())
    return Result(ppapiError, "Failed to start the recording's worker threads");
  // Without video the pools stay empty and frames get no RGBA picture.
  if (parameters.has_video()) {
    outputWidth = parameters.video[0].width;
    outputHeight = parameters.video[0].height;
    rgbaPool.reset(new BufferPool<unsigned char>(
        ImageUtils::GetRGBAAllocationSize(outputWidth, outputHeight)));
    yuvPool.reset(
        new BufferPool<unsigned char>(ImageUtils::GetYUVAllocationSize(outputWidth, outputHeight)));
  }
  // The manager is given the pools, so they must exist before it is made.
  const Result r = InitializeMediaStreams(parameters);
  if (r.code != 0) return r;
  // Tracks added while the encoder thread sleeps here are seen as active by StartCapture.
  if (parameters.captureDelay > 0) SleepMilliseconds(parameters.captureDelay);
  return StartCapture();
}

Result MediaStreamsEncodingSource::InitializeMediaStreams(const EncodingParameters& parameters) {
  manager = MediaStreamManager::Create(requests, rgbaPool, yuvPool);
  if (parameters.has_video() && !parameters.video[0].mediaStreamTrack.is_undefined()) {
    MediaStreamManager::StreamInfo info{parameters.video[0].mediaStreamTrack.AsResource(),
                                        parameters.video[0].mediaStreamId};
    // BlockUntilComplete makes AddStream wait on this thread until the track is set up.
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
    // Without an audio writer there is no gatherer, and StartCapture asks for no sound.
    if (audioWriter) {
      sdk_util::AutoLock hold(audioLock);
      gatherer.reset(
          new SoundGatherer(kAccumulatorFrames, parameters.audio[0].channelCount, audioWriter));
    }
  }
  return Result();
}

Result MediaStreamsEncodingSource::StartCapture() {
  // A stream is asked for only when the session writes it (a track added
  // during the capture delay to a session without that section has no
  // writer).
  const bool withPictures = manager->HasActiveVideo() && videoWriter;
  bool withSound = manager->HasActiveAudio();
  {
    sdk_util::AutoLock hold(audioLock);
    withSound = withSound && gatherer != nullptr;
  }
  origin = SessionOrigin(withPictures, withSound);
  if (withPictures) {
    const int32_t rc = manager->GetVideoFrame(
        factory.NewCallbackWithOutput(&MediaStreamsEncodingSource::OnGetFrame));
    // PP_OK_COMPLETIONPENDING is -1, so only error codes below it fail; PP_OK and pending both
    // continue.
    if (rc < PP_OK_COMPLETIONPENDING)
      return Result(ppapiError, "Failed to get first video frame from media stream.");
  }
  if (withSound) {
    const int32_t rc = manager->GetAudioBuffer(
        factory.NewCallbackWithOutput(&MediaStreamsEncodingSource::OnGetAudioBuffer));
    if (rc < PP_OK_COMPLETIONPENDING)
      return Result(ppapiError, "Failed to get first audio buffer from media stream.");
  }
  // Until this is set ScheduleCheck posts nothing, so checks begin only once capture has started.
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
  // When the loop is shutting down, no further check is scheduled and the chain stops.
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
    // Sound that has waited long enough is handed over even when no new buffer comes.
    if (gatherer) written = gatherer->HandOverIfWaited();
  }
  if (written.code != 0)
    BaseInstance::PostError(static_cast<ErrorCode>(written.code), written.details);
  ScheduleCheck();
}

void MediaStreamsEncodingSource::SettleOrigin(bool force) {
  // Settle returns false while it is still waiting, so calling this after every callback is cheap.
  if (origin.settled() || !origin.Settle(force)) return;
  std::vector<sdk_util::ScopedRef<MediaStreamVideoFrame>> frames;
  frames.swap(heldFrames);
  // PostFrame shifts each stamp by the now-settled origin, and frames keep their arrival order.
  for (const auto& frame : frames) PostFrame(frame);
  heldSince = -1.0;
  std::vector<HeldSound> sound;
  sound.swap(heldSound);
  Result written;
  {
    WriteFailure::HoldReports heldReports;
    sdk_util::AutoLock hold(audioLock);
    for (const HeldSound& held : sound) {
      // Without a gatherer the rest of the held sound is dropped.
      if (!gatherer) break;
      const Result r = AddSound(held.sound());
      // Only the first failure is kept, but later buffers are still added.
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
    // After End or a stop, late frames are dropped.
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
      // A held frame is detached so it does not keep one of the track's buffers while it waits.
      frame->DetachFromTrack();
      heldFrames.push_back(frame);
    }
    const int32_t rc = manager->GetVideoFrame(
        factory.NewCallbackWithOutput(&MediaStreamsEncodingSource::OnGetFrame));
    if (rc < PP_OK_COMPLETIONPENDING) {
      sdk_util::AutoLock hold(videoQueueLock);
      // A stop is reported only if capture was still on, so a request failing after End reports
      // nothing.
      stopped = videoCapturing;
      videoCapturing = false;
    }
  }
  if (stopped) {
    // Tells the origin to stop waiting for pictures, so sound can settle it alone.
    origin.NoPictures();
    BaseInstance::PostError(ppapiError, kVideoTrackStopped);
  }
  // Each callback gives the origin a chance to settle.
  SettleOrigin(false);
}

// Pictures are asked for only with a video writer (StartCapture).
void MediaStreamsEncodingSource::DoAddVideoFrame() {
  sdk_util::ScopedRef<MediaStreamVideoFrame> frame;
  if (!videoQueue.Take(&frame)) return;
  if (frame->width != outputWidth || frame->height != outputHeight) {
    // outputWidth stays -1 without video parameters; clamping to 0 makes SetOutputSize refuse, and
    // the frame is then dropped with an error.
    frame->SetOutputSize(pp::Size(std::max(outputWidth, 0), std::max(outputHeight, 0)));
  }
  const Result r =
      frame->width != outputWidth || frame->height != outputHeight
          ? Result(videoWriterError,
                   "Dropped a video frame that could not be scaled to the recording's size")
          : videoWriter->WriteFrame(frame);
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
    // Zero channels also counts as a stop, which keeps SoundOf from dividing by zero.
    stopped = result != PP_OK || !reference || reference->buffer.GetNumberOfChannels() == 0;
    if (stopped) {
      audioCapturing = false;
    } else {
      const Sound sound = SoundOf(reference->buffer);
      origin.SoundBegins(sound.seconds);
      if (origin.settled()) {
        written = AddSound(sound);
      } else {
        if (heldSince < 0) heldSince = TimerX::ticks();
        // HeldSound copies the samples, so the reference and its buffer can go back to the track.
        heldSound.emplace_back(sound);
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
      // As for pictures, a stop is reported only if capture was still on.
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

MediaStreamsEncodingSource::Sound MediaStreamsEncodingSource::SoundOf(pp::AudioBuffer buffer) {
  Sound sound;
  sound.seconds = buffer.GetTimestamp();
  sound.rate = buffer.GetSampleRate();
  sound.channels = static_cast<int>(buffer.GetNumberOfChannels());
  sound.samples = static_cast<const short*>(buffer.GetDataBuffer());
  // Never past the buffer's data, whatever its sample count says.
  sound.frames = std::min<int64_t>(buffer.GetNumberOfSamples() / sound.channels,
                                   buffer.GetDataBufferSize() / (2 * sound.channels));
  return sound;
}

Result MediaStreamsEncodingSource::AddSound(const Sound& sound) {
  // Made with the first sound added, which comes only after the origin is settled, so its sound
  // origin is known.
  if (!placement) placement.reset(new SoundPlacement(origin.SoundOrigin()));
  const SoundPlacement::Step step =
      placement->Place(sound.seconds, sound.rate, sound.frames, gatherer->takeable());
  Result first;
  const auto keepFirst = [&first](const Result& r) {
    if (first.code == 0) first = r;
  };
  gatherer->TakeBack(step.takeBack);
  keepFirst(gatherer->AddSilence(step.lead, false));
  keepFirst(gatherer->AddSilence(step.silence, true));
  // step.skip counts frames, so it is multiplied by channels for the interleaved shorts, e.g. 10
  // frames of stereo skip 20 samples.
  keepFirst(gatherer->AddSound(sound.samples + step.skip * sound.channels, sound.frames - step.skip,
                               sound.channels));
  keepFirst(gatherer->HandOverIfWaited());
  return first;
}

void MediaStreamsEncodingSource::DoFinishSound() {
  // The gatherer was moved into the work: nothing else touches it now.
  std::unique_ptr<SoundGatherer> last;
  // Returns without work when Take yields nothing.
  if (!audioQueue.Take(&last)) return;
  const Result r = last->Finish();
  if (r.code != 0) BaseInstance::PostError(static_cast<ErrorCode>(r.code), r.details);
}

Result MediaStreamsEncodingSource::End() {
  if (ended) return Result();
  ended = true;
  // What waited for the other stream's first item is recorded all the same.
  SettleOrigin(true);
  std::unique_ptr<SoundGatherer> last;
  {
    // audioLock is taken before videoQueueLock; both flags drop together, so callbacks arriving
    // later drop their items.
    sdk_util::AutoLock holdAudio(audioLock);
    sdk_util::AutoLock holdVideo(videoQueueLock);
    audioCapturing = false;
    videoCapturing = false;
    last = std::move(gatherer);
  }
  videoQueue.Close();
  // Posted before Close, so the last hand-over is among the work the worker drains.
  if (last) audioQueue.Post(std::move(last));
  audioQueue.Close();
  // Each worker runs its work in order: once drained, every frame taken and
  // the last sound have been written; then the workers go with the session,
  // and frames that found no writer go back to their track.
  videoQueue.Finish();
  audioQueue.Finish();
  // The manager goes only after both workers have finished their work.
  manager.reset();
  return Result();
}
