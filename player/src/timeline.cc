#include "player/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "frame_at.h"
#include "module/timerx.h"
#include "ppapi/cpp/message_loop.h"

namespace {

// The clock the position runs on: the module's, monotonic, so that a change
// of the system time never moves playback, and the one that paces the sound
// output.
double Now() { return TimerX::ticks(); }

// Seconds the clock ran from reading `from` to reading `to`, to the
// microsecond. The browser clock counts from when the machine started, and a
// double that large holds its readings to a nanosecond or worse, so the
// difference of two carries that error: rounded, a clock moved in whole
// microseconds (a stopped clock stepped by a page) gives exact durations,
// and 10 steps of 100 ms make a second, not 0.9999999999 s. A microsecond
// is far below a frame or a sound sample (23 us).
double Elapsed(double from, double to) { return std::round((to - from) * 1e6) / 1e6; }

// A sound position in bytes for `seconds`, truncated, saturated at the ends.
uint64_t BytesAt(double seconds) {
  const double bytes = seconds * static_cast<double>(Timeline::kBytesPerSecond);
  if (!(bytes > 0)) return 0;
  if (bytes >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(bytes);
}

}  // namespace

Timeline::Timeline(MediaStatusListenerInterface* status_listener, AudioDevice& device)
    : audioDevice(device), listener(status_listener), factory(this) {
  audioDevice.SetObserver(this);
  playbackRunning = playbackThread.Start();
}

Timeline::~Timeline() {
  audioDevice.SetObserver(nullptr);
  playbackThread.Stop();
  factory.CancelAll();
}

void Timeline::Load(const std::string& name) {
  VANTLE_CHECK_THREAD(mainThread);
  {
    pp::AutoLock hold(clockLock);
    ++loadsOnTheirWay;
  }
  playbackThread.Load(name, this);
}

double Timeline::PositionAtLocked(double now) const {
  const double c = clockPosition + (playing ? Elapsed(anchor, now) : 0.0);
  if (c < clockPosition) return std::min(clockPosition, clockDuration);
  return std::min(c, clockDuration);
}

double Timeline::CurrentPositionLocked() const { return PositionAtLocked(Now()); }

int Timeline::FrameAtLocked(double position) const {
  // At the end the position is the duration, whose frame is one past the
  // last: the last frame is shown instead.
  return std::min(FrameAt(position, mediaInfo.fps), mediaInfo.frameCount - 1);
}

double Timeline::CurrentPosition() {
  pp::AutoLock hold(clockLock);
  return CurrentPositionLocked();
}

MediaInfo Timeline::media_info() {
  pp::AutoLock hold(clockLock);
  return mediaInfo;
}

void Timeline::Play() {
  VANTLE_CHECK_THREAD(mainThread);
  // The clock runs before the first request, so the first chunk is taken.
  {
    pp::AutoLock hold(clockLock);
    if (playing) return;
    playing = true;
    anchor = Now();
  }
  UpdateAudioPosition();
  FillAudioBuffer(true);
}

void Timeline::Pause() {
  VANTLE_CHECK_THREAD(mainThread);
  {
    pp::AutoLock hold(clockLock);
    clockPosition = CurrentPositionLocked();
    playing = false;
  }
  std::lock_guard<std::mutex> hold(audioLock);
  audioDevice.Silence();
  requestInFlight = false;
}

Result Timeline::Seek(double seconds) {
  VANTLE_CHECK_THREAD(mainThread);
  if (!(seconds >= 0)) return Result(parameterError, "Seek request with negative time parameter");
  {
    pp::AutoLock hold(clockLock);
    clockPosition = seconds;
    anchor = Now();
  }
  UpdateAudioPosition();
  RequestCurrentFrame();
  return Result();
}

void Timeline::UpdateFrame() {
  VANTLE_CHECK_THREAD(mainThread);
  ReportPosition();
  RequestCurrentFrame();
}

void Timeline::ReportPosition() {
  bool isPlaying;
  double position = 0;
  double duration = 0;
  {
    pp::AutoLock hold(clockLock);
    isPlaying = playing;
    position = CurrentPositionLocked();
    duration = mediaInfo.duration;
  }
  if (isPlaying) {
    if (listener) listener->PositionUpdated(position);
    if (duration <= position) {
      Pause();
      if (listener) listener->Ended();
    }
  }
}

int Timeline::RequestCurrentFrame() {
  int frame;
  bool settled;
  {
    pp::AutoLock hold(clockLock);
    // No recording, no picture, or a picture stream stopped before its first
    // frame: there is no frame to ask for.
    if (mediaInfo.frameCount == 0) return PlaybackThread::kLatestFrame;
    frame = FrameAtLocked(CurrentPositionLocked());
    settled = loadsOnTheirWay == 0;
  }
  playbackThread.SeekTo(frame);
  return settled ? frame : PlaybackThread::kLatestFrame;
}

bool Timeline::Draw(Bitmap32& target) {
  VANTLE_CHECK_THREAD(mainThread);
  UpdateFrame();
  return playbackThread.Draw(target);
}

void Timeline::GrabFrame(int width, int height, FrameCallbackInterface* callback) {
  VANTLE_CHECK_THREAD(mainThread);
  ReportPosition();
  // The grab carries its frame: a seek or paint asked for after it changes
  // the frame painting asks for, not the picture of this grab.
  const int frame = RequestCurrentFrame();
  playbackThread.DrawAsync(width, height, callback, frame);
}

void Timeline::UpdateAudioPosition() {
  std::lock_guard<std::mutex> hold(audioLock);
  audioDevice.Silence();
  // The device has its buffers up to the read position already: the new
  // sound starts there, with what the clock shows when that byte sounds.
  const AudioDevice::NextBuffer next = audioDevice.next_buffer();
  audioBase = next.position;
  double position;
  {
    pp::AutoLock clock(clockLock);
    position = PositionAtLocked(std::max(Now(), next.start));
  }
  mediaBase = BytesAt(position) & ~uint64_t{15};
  requestedBytes = 0;
  requestInFlight = false;
}

void Timeline::FillAudioBuffer(bool force) {
  if (!force) {
    pp::AutoLock hold(clockLock);
    if (!playing) return;
  }
  const uint64_t target = audioDevice.read_position() + kBytesPerSecond;
  uint64_t awaited;
  {
    std::lock_guard<std::mutex> hold(audioLock);
    if (!requestInFlight) {
      const uint64_t next = audioBase + requestedBytes;
      if (next + kRequestBytes > target) return;
      const uint64_t readPosition = audioDevice.read_position();
      // Skip what the device already passed.
      if (next < readPosition) requestedBytes = readPosition - audioBase;
      const uint64_t position = mediaBase + requestedBytes;
      requestInFlight = true;
      inFlightPosition = position;
      ++requestCount;
      // Asked for under the lock: whoever sees the request on its way knows
      // it is queued, and that a follow-up queued then runs after it.
      playbackThread.RequestAudio(position, kRequestBytes, this);
      return;
    }
    // The chunk on its way asks for the next one when it arrives; this fill
    // goes on after it, from the playback thread, so that the work a device
    // callback asked for ends only with the ring full again.
    if (followUpQueued) return;
    followUpQueued = true;
    awaited = requestCount;
  }
  playbackThread.RunAfterQueuedWork(factory.NewCallback(&Timeline::DoFillAfterChunk, awaited));
}

void Timeline::DoFillAfterChunk(int32_t, uint64_t awaited) {
  {
    std::lock_guard<std::mutex> hold(audioLock);
    followUpQueued = false;
    // The same request still on its way has been answered with nothing (no
    // sound to play): nothing more will come.
    if (requestInFlight && requestCount == awaited) return;
  }
  FillAudioBuffer(false);
}

void Timeline::ReceiveAudio(uint64_t position, uint32_t size, const uint8_t* data) {
  {
    std::lock_guard<std::mutex> hold(audioLock);
    {
      // Checked under the sound lock: a pause silences under it too, so
      // nothing written here sounds after the pause.
      pp::AutoLock clock(clockLock);
      if (!playing) return;
    }
    if (!requestInFlight || position != inFlightPosition) return;
    requestInFlight = false;
    requestedBytes += size;
    // Whatever the device has already passed is not written: it would sit
    // in the ring a second ahead.
    const uint64_t at = position - mediaBase + audioBase;
    const uint64_t readPosition = audioDevice.read_position();
    const uint32_t passed =
        readPosition > at ? static_cast<uint32_t>(std::min<uint64_t>(readPosition - at, size)) : 0;
    audioDevice.WriteAt(at + passed, data + passed, size - passed);
  }
  FillAudioBuffer(false);
}

void Timeline::OnAudioDeviceReadPosChanged() { RequestFillAudioBuffer(); }

void Timeline::RequestFillAudioBuffer() {
  pp::MessageLoop::GetForMainThread().PostWork(factory.NewCallback(&Timeline::DoFillAudioBuffer));
}

void Timeline::DoFillAudioBuffer(int32_t) {
  VANTLE_CHECK_THREAD(mainThread);
  FillAudioBuffer(false);
}

void Timeline::MediaInfoLoaded(const MediaInfo& info) {
  VANTLE_CHECK_THREAD(playbackThreadCheck);
  {
    pp::AutoLock hold(clockLock);
    --loadsOnTheirWay;
    mediaInfo = info;
    clockDuration = info.duration;
    clockPosition = 0;
    anchor = Now();
  }
  UpdateAudioPosition();
  RequestCurrentFrame();
  if (listener) listener->MediaLoaded(info);
}

void Timeline::MediaLoadError(Result result) {
  VANTLE_CHECK_THREAD(playbackThreadCheck);
  {
    pp::AutoLock hold(clockLock);
    --loadsOnTheirWay;
  }
  if (listener) listener->MediaLoadError(result);
}
