#include "player/playback_thread.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bitmap_fill.h"
#include "jyv2_video.h"
#include "module/base_instance.h"
#include "module/image_utils.h"
#include "module/persistent_store.h"
#include "module/trace.h"

namespace {

constexpr uint32_t kOutputRate = 44100;
constexpr uint32_t kOutputFrameBytes = 4;  // stereo, 16-bit
constexpr int kResamplerQuality = 5;

// Whether sound of this format can be mapped onto the output: 16-bit PCM
// (ADPCM arrives decoded), 1 or 2 channels, no faster than the output. A
// rate of 0 passes here and fails where the resampler is made.
bool Playable(const AVI20::WAVEFORMATEX& format) {
  return format.wFormatTag == AVI20::kFormatTagPCM && format.wBitsPerSample == 16 &&
         (format.nChannels == 1 || format.nChannels == 2) && format.nSamplesPerSec <= kOutputRate;
}

// Frames per second of a stream header: rate / scale, or 0 when either is 0.
double FramesPerSecond(const AVI20::AVISTREAMHEADER& header) {
  if (header.dwScale == 0 || header.dwRate == 0) return 0.0;
  return static_cast<double>(header.dwRate) / static_cast<double>(header.dwScale);
}

bool UsableSide(int32_t side) { return side >= 1 && side <= Bitmap32::kMaxSide; }

}  // namespace

void PlaybackThread::ResamplerDeleter::operator()(SpeexResamplerState_* state) const {
  speex_resampler_destroy(state);
}

PlaybackThread::PlaybackThread()
    : thread(pp::InstanceHandle(BaseInstance::s_instance_)), factory(this) {}

PlaybackThread::~PlaybackThread() {
  Stop();
  Cleanup();
}

bool PlaybackThread::Start() { return thread.Start(); }

void PlaybackThread::Stop() {
  factory.CancelAll();
  thread.Join();
}

void PlaybackThread::Load(const std::string& name, MediaInfoReceiverInterface* receiver) {
  thread.message_loop().PostWork(factory.NewCallback(&PlaybackThread::DoLoad, name, receiver));
}

void PlaybackThread::SeekTo(int frame) {
  _RequestedFrame = frame;
  thread.message_loop().PostWork(factory.NewCallback(&PlaybackThread::DoLoadFrame));
}

void PlaybackThread::DrawAsync(int width, int height, FrameCallbackInterface* callback, int frame) {
  thread.message_loop().PostWork(
      factory.NewCallback(&PlaybackThread::DoDrawAsync, width, height, callback, frame));
}

void PlaybackThread::RequestAudio(uint64_t position, uint32_t size,
                                  AudioSampleReceiverInterface* receiver) {
  thread.message_loop().PostWork(
      factory.NewCallback(&PlaybackThread::DoRequestAudio, position, size, receiver));
}

void PlaybackThread::RunAfterQueuedWork(const pp::CompletionCallback& callback) {
  thread.message_loop().PostWork(callback);
}

bool PlaybackThread::Draw(Bitmap32& target) {
  pp::AutoLock hold(currentFrame.lock);
  return DrawScaled(currentFrame.bitmap, target);
}

bool PlaybackThread::DrawScaled(Bitmap32& frame, Bitmap32& target) {
  if (!frame.pixels() || !target.pixels() || frame.rect().IsEmpty() || target.rect().IsEmpty()) {
    return false;
  }
  if (frame.width() == target.width() && frame.height() == target.height()) {
    target.Draw(frame, pp::Point(0, 0));
  } else {
    ImageUtils::BilinearResize(frame, target);
  }
  return true;
}

void PlaybackThread::DoLoad(int32_t, const std::string& name,
                            MediaInfoReceiverInterface* receiver) {
  Result result;
  DoLoadEx(0, name, receiver, result);
}

void PlaybackThread::DoLoadEx(int32_t, const std::string& name,
                              MediaInfoReceiverInterface* receiver, Result& out) {
  std::string path;
  // A name that cannot name a file opens nothing and fails as a missing one.
  ResolveStoreName(name, &path);
  LoadPathSync(path, name, receiver, out);
}

void PlaybackThread::LoadPathSync(const std::string& path, const std::string& name,
                                  MediaInfoReceiverInterface* receiver, Result& out) {
  VANTLE_CHECK_THREAD(decodingThread);
  TraceLine("PlaybackThread::DoLoad " + name);
  Cleanup();
  recordingName = name;
  if (!path.empty()) _JYV2Video = std::make_unique<JYV2Video>(path);
  if (!_JYV2Video || !_JYV2Video->has_container()) {
    Cleanup();
    out = Result(fileIoError, "Failed to load file: " + StoreNameText(name));
    if (receiver) receiver->MediaLoadError(out);
    return;
  }

  MediaInfo info;
  const double duration = _JYV2Video->Duration();
  info.duration = std::isfinite(duration) && duration > 0 ? duration : 0.0;
  AVI20::Read::MediaStreamReader& video = *_JYV2Video->video_reader();
  if (video.IsValid()) {
    const AVI20::Read::MediaStreamInfo stream = video.StreamInfo();
    if (UsableSide(stream._BitmapInfo.biWidth) && UsableSide(stream._BitmapInfo.biHeight)) {
      info.width = stream._BitmapInfo.biWidth;
      info.height = stream._BitmapInfo.biHeight;
    }
    if (stream.IsVideo()) info.fps = FramesPerSecond(stream._StreamHeader);
    info.frameCount = static_cast<int32_t>(std::min<unsigned int>(video.NumFrames(), INT32_MAX));
  }

  const Result audio = InitAudio();
  if (audio.code != none) {
    Cleanup();
    out = audio;
    if (receiver) receiver->MediaLoadError(out);
    return;
  }
  out = Result();
  if (receiver) receiver->MediaInfoLoaded(info);
}

Result PlaybackThread::InitAudio() {
  soundPlayable = false;
  AVI20::Read::MediaStreamReader* reader = _JYV2Video ? _JYV2Video->audio_reader() : nullptr;
  if (!reader || !reader->IsValid()) return Result();
  const AVI20::WAVEFORMATEX format = reader->StreamInfo()._WaveFormat._Format;
  sampleRate = static_cast<int32_t>(std::min<uint32_t>(format.nSamplesPerSec, INT32_MAX));
  channelCount = format.nChannels;
  if (!Playable(format)) return Result();  // played as a recording without sound
  if (format.nSamplesPerSec != kOutputRate) {
    int error = 0;
    resampler.reset(speex_resampler_init(format.nChannels, format.nSamplesPerSec, kOutputRate,
                                         kResamplerQuality, &error));
    if (!resampler || error != RESAMPLER_ERR_SUCCESS) {
      resampler.reset();
      return Result(playbackError, "Failed to allocate audio resampler");
    }
  }
  soundPlayable = true;
  return Result();
}

void PlaybackThread::Close() { Cleanup(); }

void PlaybackThread::Cleanup() {
  TraceLine("PlaybackThread::cleanup()");
  _JYV2Video.reset();
  readFailurePosted = false;
  {
    // The next recording's buffer starts a picture of its own.
    pp::AutoLock hold(currentFrame.lock);
    currentFrameMirrorsBuffer = false;
  }
  resampler.reset();
  soundPlayable = false;
  // The next recording's first chunk starts afresh, wherever it lies.
  nextPosition = kNoChunk;
}

Result PlaybackThread::ReadFailure(const std::string& what) {
  _JYV2Video->ClearReadFailure();
  return Result(fileIoError, "Failed to read " + what + " of " + recordingName +
                                 ": the file is cut short or unreadable");
}

void PlaybackThread::PostReadFailure(const Result& failure) {
  if (readFailurePosted) return;
  readFailurePosted = true;
  BaseInstance::PostError(playbackError, failure.details);
}

VideoBuffer* PlaybackThread::FetchFrame(int32_t n, Result* unreadable) {
  if (!_JYV2Video) {
    TraceLine("_JYV2Video is NULL");
    return nullptr;
  }
  VideoBuffer* buffer = _JYV2Video->video_buffer();
  if (!buffer) {
    TraceLine("_JYV2Video->_VidBuffer is NULL");
    return nullptr;
  }
  if (n < 0 || static_cast<uint32_t>(n) >= _JYV2Video->video_reader()->NumFrames()) {
    BaseInstance::PostError(playbackError,
                            "Tried to load invalid frame '" + std::to_string(n) + "'");
    return buffer;  // still the last frame decoded
  }
  int unread = n;
  if (!_JYV2Video->decoder()->Fetch(n, *buffer, &unread)) {
    *unreadable = ReadFailure("frame " + std::to_string(unread));
  }
  return buffer;
}

void PlaybackThread::DoLoadFrame(int32_t) {
  VANTLE_CHECK_THREAD(decodingThread);
  Result unreadable;
  VideoBuffer* buffer = FetchFrame(_RequestedFrame, &unreadable);
  if (unreadable.code != none) PostReadFailure(unreadable);
  if (!buffer || !buffer->AnyChanged()) return;  // the current frame shows these pixels already
  pp::AutoLock hold(currentFrame.lock);
  CopyChangedBands(*buffer);
  buffer->ClearChanged();
}

void PlaybackThread::CopyChangedBands(const VideoBuffer& buffer) {
  Bitmap32& frame = currentFrame.bitmap;
  if (!currentFrameMirrorsBuffer || frame.width() != buffer.width() ||
      frame.height() != buffer.height()) {
    frame = buffer;
    currentFrameMirrorsBuffer =
        frame.pixels() && frame.width() == buffer.width() && frame.height() == buffer.height();
    return;
  }
  // Runs of changed bands are copied in one go.
  for (int32_t band = 0; band < buffer.bands();) {
    if (!buffer.Changed(band)) {
      ++band;
      continue;
    }
    const int32_t first = band;
    while (band < buffer.bands() && buffer.Changed(band)) ++band;
    const int32_t top = first * VideoBuffer::kRowsPerBand;
    const int32_t bottom = std::min(band * VideoBuffer::kRowsPerBand, buffer.height());
    frame.DrawUnchecked(buffer, pp::Rect(0, top, buffer.width(), bottom - top), pp::Point(0, top));
  }
}

void PlaybackThread::ShowFrameSync(int frame) {
  VANTLE_CHECK_THREAD(decodingThread);
  _RequestedFrame = frame;
  DoLoadFrame(0);
}

bool PlaybackThread::GrabResizedFrameSync(int frame, Bitmap32& target, Result* unreadable) {
  VANTLE_CHECK_THREAD(decodingThread);
  // The grab is drawn straight from the decoder's picture, without the copy
  // that keeps a shown frame apart from decoding; the frame requested for
  // painting is left alone, and the next paint's decode copies out what
  // changed on the way to it.
  Result failure;
  VideoBuffer* buffer = FetchFrame(frame, &failure);
  if (unreadable) *unreadable = failure;
  return buffer && DrawScaled(*buffer, target);
}

void PlaybackThread::DoDrawAsync(int32_t, int width, int height, FrameCallbackInterface* callback,
                                 int frame) {
  VANTLE_CHECK_THREAD(decodingThread);
  Bitmap32 picture(pp::Size(std::max(width, 0), std::max(height, 0)));
  bool drawn = false;
  if (frame != kLatestFrame) {
    Result unreadable;
    drawn = GrabResizedFrameSync(frame, picture, &unreadable);
    if (unreadable.code != none) PostReadFailure(unreadable);
  }
  if (!drawn) drawn = Draw(picture);
  // Before any frame was decoded the grab is opaque black, never what the
  // memory held.
  if (!drawn) FillOpaqueBlack(picture);
  callback->ReceiveFrame(picture);
}

uint64_t PlaybackThread::SourceFrameAt(uint64_t position) const {
  // frames x rate / 44100 without overflow: whole seconds, then the rest.
  const uint64_t frames = position / kOutputFrameBytes;
  const uint64_t rate = static_cast<uint64_t>(sampleRate);
  return frames / kOutputRate * rate + frames % kOutputRate * rate / kOutputRate;
}

void PlaybackThread::DoRequestAudio(int32_t, uint64_t position, uint32_t size,
                                    AudioSampleReceiverInterface* receiver) {
  VANTLE_CHECK_THREAD(decodingThread);
  if (!soundPlayable) return;  // no recording, no sound, or sound that cannot be played
  AVI20::Read::MediaStreamReader& reader = *_JYV2Video->audio_reader();
  const uint32_t sourceFrameBytes = 2 * static_cast<uint32_t>(channelCount);
  // The chunk never holds more than the output buffer.
  const uint32_t outputFrames = std::min(size, kOutputBytes) / kOutputFrameBytes;

  // Where the sound for `position` starts in the source, and how much of it
  // makes `outputFrames`. The resampler goes on from where it stopped when
  // this chunk follows the last one; after a jump it starts afresh at the
  // exact source frame (rate / 44100 of the output frame).
  uint64_t sourceFrame = position / kOutputFrameBytes;
  uint64_t framesToRead = outputFrames;
  if (resampler) {
    if (position != nextPosition) {
      speex_resampler_reset_mem(resampler.get());
      nextSourceFrame = SourceFrameAt(position);
    }
    sourceFrame = nextSourceFrame;
    // Rounded up, with two frames to spare: the resampler takes what it
    // needs and the rest is read again for the next chunk.
    framesToRead = (uint64_t{outputFrames} * static_cast<uint64_t>(sampleRate) + kOutputRate - 1) /
                       kOutputRate +
                   2;
  }
  framesToRead = std::min<uint64_t>(framesToRead, kDecodeBytes / sourceFrameBytes);
  const uint32_t n = reader.ReadBytes(sourceFrame * sourceFrameBytes,
                                      static_cast<uint32_t>(framesToRead) * sourceFrameBytes,
                                      reinterpret_cast<unsigned char*>(decodeBuffer));
  // What was read before a failed read still plays; the rest is silence.
  if (_JYV2Video->read_failed()) PostReadFailure(ReadFailure("the sound"));
  uint32_t frames = n / sourceFrameBytes;
  // Nothing read, or less than one sample frame: silence, so that the clock
  // moves on instead of asking for the same place again.
  if (frames == 0) return SendSilence(position, size, receiver);

  const int16_t* samples = decodeBuffer;
  if (resampler) {
    spx_uint32_t consumed = frames;
    spx_uint32_t produced = outputFrames;
    const int error = speex_resampler_process_interleaved_int(resampler.get(), decodeBuffer,
                                                              &consumed, resampleBuffer, &produced);
    if (error != RESAMPLER_ERR_SUCCESS || produced == 0) {
      BaseInstance::PostError(playbackError,
                              "Failed to resample audio.  Error code: " + std::to_string(error));
      return SendSilence(position, size, receiver);
    }
    nextSourceFrame = sourceFrame + consumed;
    frames = produced;
    samples = resampleBuffer;
  } else {
    frames = std::min(frames, outputFrames);
  }

  // Widen to stereo: a mono sample goes to both sides.
  const int channels = channelCount;
  for (uint32_t i = 0; i < frames; ++i) {
    outputBuffer[2 * i] = samples[i * channels];
    outputBuffer[2 * i + 1] = samples[i * channels + channels - 1];
  }
  const uint32_t bytes = frames * kOutputFrameBytes;
  nextPosition = position + bytes;
  receiver->ReceiveAudio(position, bytes, reinterpret_cast<const uint8_t*>(outputBuffer));
}

void PlaybackThread::SendSilence(uint64_t position, uint32_t size,
                                 AudioSampleReceiverInterface* receiver) {
  const uint32_t bytes = std::min(size, kOutputBytes);
  std::memset(outputBuffer, 0, bytes);
  nextPosition = position + size;
  nextSourceFrame = SourceFrameAt(nextPosition);
  receiver->ReceiveAudio(position, bytes, reinterpret_cast<const uint8_t*>(outputBuffer));
}
