#include "buffer_message_encoding_source.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <boost/make_shared.hpp>

#include "module/base_instance.h"
#include "module/timerx.h"
#include "recording/encoding_constants.h"
#include "sdk_util/auto_lock.h"

namespace {

constexpr double kStatusIntervalSeconds = 1.0;
constexpr double kUsagePerFrame = 1.0 / 60;

// Answers to pictures and sound for a section the session does not have.
const char kNoVideoWriter[] = "Received video frame, but no video writer is configured.";
const char kNoAudioWriter[] = "Received audio frame, audio writer is not configured.";

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// A time stamp as a page would write it: 2000000000, 33.333333333333.
std::string StampText(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", ms);
  return text;
}

}  // namespace

boost::shared_ptr<BufferMessageEncodingSource> BufferMessageEncodingSource::Create(
    const boost::shared_ptr<VideoWriterInterface>& videoWriter,
    const boost::shared_ptr<AudioWriterInterface>& audioWriter) {
  boost::shared_ptr<BufferMessageEncodingSource> source(new BufferMessageEncodingSource(
      pp::InstanceHandle(BaseInstance::s_instance_), videoWriter, audioWriter));
  source->StartWorkers();
  return source;
}

boost::shared_ptr<BufferMessageEncodingSource> BufferMessageEncodingSource::CreateWaiting(
    const EncodingParameters& parameters) {
  boost::shared_ptr<BufferMessageEncodingSource> source(new BufferMessageEncodingSource(
      pp::InstanceHandle(BaseInstance::s_instance_), nullptr, nullptr));
  {
    sdk_util::AutoLock hold(source->videoQueueLock);
    source->takesPictures = parameters.has_video();
  }
  {
    sdk_util::AutoLock hold(source->audioQueueLock);
    source->takesSound = parameters.has_audio();
  }
  source->SetSoundFormat(parameters);
  return source;
}

void BufferMessageEncodingSource::SetSoundFormat(const EncodingParameters& parameters) {
  if (!parameters.has_audio()) return;
  sdk_util::AutoLock hold(audioQueueLock);
  soundLimitFrames = int64_t(kSoundQueueSeconds) * std::max(parameters.audio[0].inputSampleRate, 1);
  soundChannels = parameters.audio[0].channelCount;
}

void BufferMessageEncodingSource::Attach(const boost::shared_ptr<VideoWriterInterface>& video,
                                         const boost::shared_ptr<AudioWriterInterface>& audio) {
  // The workers read the writers only once started, which orders these
  // stores before their reads.
  videoWriter = video;
  audioWriter = audio;
  // A section is taken only with its writer, so the workers always have
  // theirs: what waits for a writer the session did not make goes.
  if (!video) {
    sdk_util::AutoLock hold(videoQueueLock);
    takesPictures = false;
    videoQueue.Clear();
  }
  if (!audio) {
    sdk_util::AutoLock hold(audioQueueLock);
    takesSound = false;
    audioQueue.Clear();
    queuedSoundFrames = 0;
  }
  StartWorkers();
}

void BufferMessageEncodingSource::StartWorkers() {
  // What was queued before runs once the threads do.
  videoQueue.Start();
  audioQueue.Start();
}

BufferMessageEncodingSource::BufferMessageEncodingSource(
    const pp::InstanceHandle& instance, const boost::shared_ptr<VideoWriterInterface>& videoWriter,
    const boost::shared_ptr<AudioWriterInterface>& audioWriter)
    : videoWriter(videoWriter),
      audioWriter(audioWriter),
      takesPictures(bool(videoWriter)),
      startTime(TimerX::ticks()),
      takesSound(bool(audioWriter)),
      // Until the session's rate is known: the highest.
      soundLimitFrames(int64_t(kSoundQueueSeconds) * kMaxInputSampleRate),
      videoQueue(boost::make_shared<pp::SimpleThread>(instance), [this] { DoAddVideoFrame(); }),
      audioQueue(boost::make_shared<pp::SimpleThread>(instance), [this] { DoAddAudioBuffer(); }) {}

BufferMessageEncodingSource::~BufferMessageEncodingSource() {
  // Nothing of this object may be in use by a worker when its members go.
  End();
}

Result BufferMessageEncodingSource::Start(const EncodingParameters& parameters) {
  if (!videoQueue.started() || !audioQueue.started())
    return Result(ppapiError, "Failed to start the recording's worker threads");
  SetSoundFormat(parameters);
  sdk_util::AutoLock hold(videoQueueLock);
  if (parameters.has_video()) {
    sessionWidth = parameters.video[0].width;
    sessionHeight = parameters.video[0].height;
  }
  return Result();
}

Result BufferMessageEncodingSource::ReceiveVideoFrame(int width, int height, double timestampMs,
                                                      pp::VarArrayBuffer& buffer) {
  pp::VarDictionary status;
  bool statusDue;
  {
    sdk_util::AutoLock hold(videoQueueLock);
    if (videoQueue.closed()) return Result();
    // Nothing would write it: answered now, it takes no room.
    if (!takesPictures) return Result(videoWriterError, kNoVideoWriter);
    if (sessionWidth && (width != sessionWidth || height != sessionHeight)) {
      return Result(parameterError, "receiveFrame size " + SizeText(width, height) +
                                        " differs from the recording's " +
                                        SizeText(sessionWidth, sessionHeight));
    }
    if (timestampMs > lastTimestamp + kMaxFrameTimestampJumpMs) {
      const std::string since =
          framesTaken ? "the last frame (" + StampText(lastTimestamp) + ")" : "the session's start";
      return Result(parameterError, "receiveFrame timeStampMS " + StampText(timestampMs) +
                                        " is more than ten minutes past " + since);
    }
    lastTimestamp = std::max(lastTimestamp, timestampMs);
    framesTaken = true;

    if (videoQueue.size() >= kVideoQueueLimit) {
      // Every step-th frame goes, counted from the oldest, so the loss is
      // spread over the backlog and the newest frames stay.
      const size_t step =
          static_cast<size_t>(kVideoQueueLimit / std::max(dropFraction * kVideoQueueLimit, 1.0));
      thinned += videoQueue.EraseEvery(step);
      overflowOccurred = true;
    }
    size_t queued = 0;
    videoQueue.Post(
        sdk_util::ScopedRef<VideoFrame>(new VideoFrame(width, height, timestampMs, buffer)),
        &queued);
    // From here on the worker may have taken the frame: the status counts
    // the frames it was queued with, as Post counted them, not the queue's
    // length now.
    const double now = Now();
    maxQueued = std::max(maxQueued, queued);
    statusDue = StatusDue(now);
    if (statusDue) TakeStatus(queued, now, &status);
  }
  if (statusDue) BaseInstance::PostEvent("encoderStatusUpdate", &status);
  return Result();
}

double BufferMessageEncodingSource::Now() const { return TimerX::ticks() - startTime; }

bool BufferMessageEncodingSource::StatusDue(double now) const {
  return now - lastStatusTime >= kStatusIntervalSeconds;
}

void BufferMessageEncodingSource::TakeStatus(size_t queued, double now, pp::VarDictionary* status) {
  lastStatusTime = now;
  status->Set("overflowOccurred", overflowOccurred);
  status->Set("bufferUsage", static_cast<double>(queued) * kUsagePerFrame);
  overflowOccurred = false;
}

void BufferMessageEncodingSource::ReportOverflow() {
  {
    sdk_util::AutoLock hold(videoQueueLock);
    overflowOccurred = true;
  }
  TellOverflow(false);
}

void BufferMessageEncodingSource::TellOverflowIfDue() { TellOverflow(false); }

void BufferMessageEncodingSource::TellOverflow(bool anyway) {
  pp::VarDictionary status;
  {
    sdk_util::AutoLock hold(videoQueueLock);
    if (!overflowOccurred) return;
    const double now = Now();
    if (!anyway && !StatusDue(now)) return;
    TakeStatus(videoQueue.size(), now, &status);
  }
  BaseInstance::PostEvent("encoderStatusUpdate", &status);
}

Result BufferMessageEncodingSource::ReceiveAudioBuffer(std::vector<pp::VarArrayBuffer>& channels) {
  const int64_t frames = channels.empty() ? 0 : channels[0].ByteLength() / 4;
  const int64_t counted = std::max<int64_t>(frames, kLeastSoundBufferFrames);
  {
    sdk_util::AutoLock hold(audioQueueLock);
    if (audioQueue.closed()) return Result();
    // Nothing would write it: answered now, it takes no room and is no
    // overflow.
    if (!takesSound) return Result(videoWriterError, kNoAudioWriter);
    // The writer would refuse it; refused here, it takes no room.
    if (soundChannels && channels.size() != size_t(soundChannels)) {
      return Result(parameterError,
                    "AudioWriter::WriteBuffer received data with incorrect channel count");
    }
    // A buffer longer than the limit is taken when nothing waits.
    if (queuedSoundFrames == 0 || queuedSoundFrames + counted <= soundLimitFrames) {
      Sound sound;
      sound.buffer.reset(new VarArrayAudioBuffer(channels));
      sound.counted = counted;
      if (audioQueue.Post(std::move(sound))) queuedSoundFrames += counted;
      return Result();
    }
    // Silence of its length in its place, joined to silence just before.
    silencedSoundFrames += frames;
    const bool joined = audioQueue.AmendLast([frames](Sound& last) {
      if (last.buffer) return false;
      last.silentFrames += frames;
      return true;
    });
    if (!joined) {
      Sound silence;
      silence.silentFrames = frames;
      audioQueue.Post(std::move(silence));
    }
  }
  ReportOverflow();
  return Result();
}

// A frame or buffer is queued only for a section the session has a writer
// for (see the receive operations and Attach), so the workers always have
// theirs.
void BufferMessageEncodingSource::DoAddVideoFrame() {
  sdk_util::ScopedRef<VideoFrame> frame;
  if (!videoQueue.Take(&frame)) return;  // its frame was thinned out
  const Result r = videoWriter->WriteFrame(frame);
  if (r.code != 0) BaseInstance::PostError(static_cast<ErrorCode>(r.code), r.details);
}

void BufferMessageEncodingSource::DoAddAudioBuffer() {
  Sound sound;
  if (!audioQueue.Take(&sound)) return;
  {
    sdk_util::AutoLock hold(audioQueueLock);
    queuedSoundFrames -= sound.counted;
  }
  const Result r = sound.buffer ? audioWriter->WriteBuffer(*sound.buffer)
                                : audioWriter->WriteSilence(sound.silentFrames);
  if (r.code != 0) BaseInstance::PostError(static_cast<ErrorCode>(r.code), r.details);
}

Result BufferMessageEncodingSource::End() {
  // Once closed nothing more overflows; the session's end is answered after
  // this returns, so the page hears of an overflow before it.
  const bool ran = videoQueue.started();
  audioQueue.Close();
  videoQueue.Close();
  if (ran) TellOverflow(true);
  // Each worker runs its posted work in order, so the drain ends after
  // every frame or buffer taken before End. Everything taken has been
  // written: the workers, the writers and what never reached a worker (a
  // session that did not open) are let go.
  videoQueue.Finish();
  audioQueue.Finish();
  videoWriter.reset();
  audioWriter.reset();
  return Result();
}

size_t BufferMessageEncodingSource::QueuedVideoFrames() const { return videoQueue.size(); }

size_t BufferMessageEncodingSource::MaxQueuedVideoFrames() const {
  sdk_util::AutoLock hold(videoQueueLock);
  return maxQueued;
}

size_t BufferMessageEncodingSource::ThinnedVideoFrames() const {
  sdk_util::AutoLock hold(videoQueueLock);
  return thinned;
}

int64_t BufferMessageEncodingSource::SilencedSoundFrames() const {
  sdk_util::AutoLock hold(audioQueueLock);
  return silencedSoundFrames;
}
