#include "buffer_message_encoding_source.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "module/base_instance.h"
#include "module/timerx.h"
#include "ppapi/cpp/var_dictionary.h"
#include "recording/encoding_constants.h"
#include "sdk_util/auto_lock.h"

namespace {

constexpr double kStatusIntervalSeconds = 1.0;
constexpr double kUsagePerFrame = 1.0 / 60;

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

boost::shared_ptr<BufferMessageEncodingSource> BufferMessageEncodingSource::CreateWaiting() {
  return boost::shared_ptr<BufferMessageEncodingSource>(new BufferMessageEncodingSource(
      pp::InstanceHandle(BaseInstance::s_instance_), nullptr, nullptr));
}

void BufferMessageEncodingSource::Attach(const boost::shared_ptr<VideoWriterInterface>& video,
                                         const boost::shared_ptr<AudioWriterInterface>& audio) {
  // The workers read the writers only once started, which orders these
  // stores before their reads.
  videoWriter = video;
  audioWriter = audio;
  StartWorkers();
}

void BufferMessageEncodingSource::StartWorkers() {
  // Work posted to a loop before its thread starts runs once it does.
  videoThreadStarted = videoThread.Start();
  audioThreadStarted = audioThread.Start();
}

BufferMessageEncodingSource::BufferMessageEncodingSource(
    const pp::InstanceHandle& instance, const boost::shared_ptr<VideoWriterInterface>& videoWriter,
    const boost::shared_ptr<AudioWriterInterface>& audioWriter)
    : factory(this),
      videoThread(instance),
      audioThread(instance),
      videoWriter(videoWriter),
      audioWriter(audioWriter),
      startTime(TimerX::ticks()) {}

BufferMessageEncodingSource::~BufferMessageEncodingSource() {
  // Nothing of this object may be in use by a worker when its members go.
  End();
  factory.CancelAll();
}

Result BufferMessageEncodingSource::Start(const EncodingParameters& parameters) {
  if (!videoThreadStarted || !audioThreadStarted)
    return Result(ppapiError, "Failed to start the recording's worker threads");
  sdk_util::AutoLock hold(videoQueueLock);
  if (parameters.has_video()) {
    sessionWidth = parameters.video[0].width;
    sessionHeight = parameters.video[0].height;
  }
  return Result();
}

Result BufferMessageEncodingSource::ReceiveVideoFrame(int width, int height, double timestampMs,
                                                      pp::VarArrayBuffer& buffer) {
  sdk_util::AutoLock hold(videoQueueLock);
  if (!videoRunning) return Result();
  if (sessionWidth && (width != sessionWidth || height != sessionHeight)) {
    return Result(parameterError, "receiveFrame size " + SizeText(width, height) +
                                      " differs from the recording's " +
                                      SizeText(sessionWidth, sessionHeight));
  }
  if (timestampMs > lastTimestamp + kMaxFrameTimestampJumpMs) {
    return Result(parameterError, "receiveFrame timeStampMS " + StampText(timestampMs) +
                                      " is more than ten minutes past the last frame (" +
                                      StampText(lastTimestamp) + ")");
  }
  lastTimestamp = std::max(lastTimestamp, timestampMs);

  if (videoQueue.size() >= kVideoQueueLimit) {
    // Every step-th frame goes, counted from the oldest, so the loss is
    // spread over the backlog and the newest frames stay.
    const size_t step =
        static_cast<size_t>(kVideoQueueLimit / std::max(dropFraction * kVideoQueueLimit, 1.0));
    size_t number = 1;
    for (auto it = videoQueue.begin(); it != videoQueue.end(); ++number) {
      if (number % step == 0) {
        it = videoQueue.erase(it);
        ++thinned;
      } else {
        ++it;
      }
    }
    overflowOccurred = true;
  }
  videoQueue.push_back(
      sdk_util::ScopedRef<VideoFrame>(new VideoFrame(width, height, timestampMs, buffer)));
  maxQueued = std::max(maxQueued, videoQueue.size());
  videoThread.message_loop().PostWork(
      factory.NewCallback(&BufferMessageEncodingSource::DoAddVideoFrame));
  SendStatus();
  return Result();
}

void BufferMessageEncodingSource::SendStatus() {
  const double now = TimerX::ticks() - startTime;
  if (now - lastStatusTime < kStatusIntervalSeconds) return;
  lastStatusTime = now;
  pp::VarDictionary status;
  status.Set("overflowOccurred", overflowOccurred);
  status.Set("bufferUsage", static_cast<double>(videoQueue.size()) * kUsagePerFrame);
  overflowOccurred = false;
  BaseInstance::PostEvent("encoderStatusUpdate", &status);
}

Result BufferMessageEncodingSource::ReceiveAudioBuffer(std::vector<pp::VarArrayBuffer>& channels) {
  sdk_util::AutoLock hold(audioQueueLock);
  if (!audioRunning || audioQueue.size() >= kAudioQueueLimit) return Result();
  audioQueue.push_back(sdk_util::ScopedRef<AudioBuffer>(new VarArrayAudioBuffer(channels)));
  audioThread.message_loop().PostWork(
      factory.NewCallback(&BufferMessageEncodingSource::DoAddAudioBuffer));
  return Result();
}

void BufferMessageEncodingSource::DoAddVideoFrame(int32_t) {
  Result r;
  if (!videoWriter) {
    // The frame stays queued: the queue thins as it fills.
    r = Result(videoWriterError, "Received video frame, but no video writer is configured.");
  } else {
    sdk_util::ScopedRef<VideoFrame> frame;
    {
      sdk_util::AutoLock hold(videoQueueLock);
      if (videoQueue.empty()) return;  // its frame was thinned out
      frame = videoQueue.front();
      videoQueue.pop_front();
    }
    r = videoWriter->WriteFrame(frame);
  }
  if (r.code != 0) BaseInstance::PostError(static_cast<ErrorCode>(r.code), r.details);
}

void BufferMessageEncodingSource::DoAddAudioBuffer(int32_t) {
  Result r;
  if (!audioWriter) {
    r = Result(videoWriterError, "Received audio frame, audio writer is not configured.");
  } else {
    sdk_util::ScopedRef<AudioBuffer> buffer;
    {
      sdk_util::AutoLock hold(audioQueueLock);
      if (audioQueue.empty()) return;
      buffer = audioQueue.front();
      audioQueue.pop_front();
    }
    r = audioWriter->WriteBuffer(*buffer);
  }
  if (r.code != 0) BaseInstance::PostError(static_cast<ErrorCode>(r.code), r.details);
}

void BufferMessageEncodingSource::DoThreadSignal(int32_t, ThreadSignal* signal) {
  ThreadSignal::Signal(signal);
}

Result BufferMessageEncodingSource::End() {
  ThreadSignal videoSignal, audioSignal;
  {
    sdk_util::AutoLock holdAudio(audioQueueLock);
    sdk_util::AutoLock holdVideo(videoQueueLock);
    audioRunning = false;
    videoRunning = false;
  }
  // Each worker runs its posted work in order, so its signal comes after
  // every frame or buffer taken before End.
  if (videoThreadStarted) {
    DrainThread(videoThread,
                factory.NewCallback(&BufferMessageEncodingSource::DoThreadSignal, &videoSignal),
                videoSignal);
  }
  if (audioThreadStarted) {
    DrainThread(audioThread,
                factory.NewCallback(&BufferMessageEncodingSource::DoThreadSignal, &audioSignal),
                audioSignal);
  }
  // Everything taken has been written: the workers, the writers and what
  // never reached a worker (a session that did not open) are let go.
  videoThread.Join();
  audioThread.Join();
  videoThreadStarted = audioThreadStarted = false;
  videoWriter.reset();
  audioWriter.reset();
  std::list<sdk_util::ScopedRef<VideoFrame>> frames;
  std::list<sdk_util::ScopedRef<AudioBuffer>> buffers;
  {
    sdk_util::AutoLock holdAudio(audioQueueLock);
    sdk_util::AutoLock holdVideo(videoQueueLock);
    frames.swap(videoQueue);
    buffers.swap(audioQueue);
  }
  return Result();
}

size_t BufferMessageEncodingSource::QueuedVideoFrames() const {
  sdk_util::AutoLock hold(videoQueueLock);
  return videoQueue.size();
}

size_t BufferMessageEncodingSource::MaxQueuedVideoFrames() const {
  sdk_util::AutoLock hold(videoQueueLock);
  return maxQueued;
}

size_t BufferMessageEncodingSource::ThinnedVideoFrames() const {
  sdk_util::AutoLock hold(videoQueueLock);
  return thinned;
}
