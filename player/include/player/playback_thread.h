// The player's worker: opens a recording, decodes the frame the clock asks
// for and keeps it for painting, and decodes, resamples and widens sound into
// 44100 Hz stereo 16-bit chunks for the sound output.
//
// The public operations only record their arguments and post their
// thread-side half (Do...) to the playback thread, which reports through the
// receiver interfaces below. A PlaybackThread whose thread is never started
// can be driven synchronously instead (DoLoadEx, LoadPathSync,
// ShowFrameSync, GrabResizedFrameSync), from one thread.
#ifndef PLAYER_PLAYBACK_THREAD_H_
#define PLAYER_PLAYBACK_THREAD_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>

#include "module/bitmap_32.h"
#include "module/error_code.h"
#include "module/thread_check.h"
#include "ppapi/utility/completion_callback_factory.h"
#include "ppapi/utility/threading/lock.h"
#include "ppapi/utility/threading/simple_thread.h"

class JYV2Video;
class VideoBuffer;
struct SpeexResamplerState_;

// A loaded recording.
struct MediaInfo {
  double duration = 0;  // seconds, the container's; finite
  int32_t width = 0;    // 0 without a picture
  int32_t height = 0;   // 0 without a picture
  double fps = 0;       // 0 without a video stream
  // Chunks of the video stream (0 without one): the clock keeps its frame
  // requests below this.
  int32_t frameCount = 0;
};

// How the playback thread reports. The receivers are called on the thread
// that runs the thread-side half and are never owned by the caller.
class MediaInfoReceiverInterface {
 public:
  virtual void MediaInfoLoaded(const MediaInfo& info) = 0;
  virtual void MediaLoadError(Result result) = 0;

 protected:
  ~MediaInfoReceiverInterface() = default;
};

class AudioSampleReceiverInterface {
 public:
  // `size` bytes of 44100 Hz stereo 16-bit sound that belong at output byte
  // `position` (176400 bytes a second).
  virtual void ReceiveAudio(uint64_t position, uint32_t size, const uint8_t* data) = 0;

 protected:
  ~AudioSampleReceiverInterface() = default;
};

class FrameCallbackInterface {
 public:
  // A drawn frame, valid during the call only.
  virtual void ReceiveFrame(Bitmap32& frame) = 0;

 protected:
  ~FrameCallbackInterface() = default;
};

// A bitmap and the lock that guards every read and write of it.
struct ThreadSafeBitmap {
  pp::Lock lock;
  Bitmap32 bitmap;
};

class PlaybackThread {
 public:
  // One second of output sound; the largest chunk.
  static constexpr uint32_t kOutputBytes = 176400;
  static constexpr uint32_t kDecodeBytes = 192000;
  static constexpr uint32_t kResampleBytes = 176400;
  // For a grab: no frame of its own.
  static constexpr int kLatestFrame = -1;

  PlaybackThread();
  // Drops the work still queued, waits for the work running, stops the
  // thread, then closes the recording.
  ~PlaybackThread();
  PlaybackThread(const PlaybackThread&) = delete;
  PlaybackThread& operator=(const PlaybackThread&) = delete;

  // Starts the playback thread (its owner does, once); false when the
  // platform refuses.
  bool Start();
  // What the destructor does first: queued work is dropped, running work
  // finishes, the thread ends. Later posts are dropped too.
  void Stop();

  // Posting operations.
  void Load(const std::string& name, MediaInfoReceiverInterface* receiver);
  void SeekTo(int frame);
  // A grab: `frame` decoded and drawn at that size, handed to the callback
  // on the playback thread; the frame a paint shows stays as it is. With
  // kLatestFrame (or when the frame cannot be decoded), the latest frame
  // decoded for painting instead.
  void DrawAsync(int width, int height, FrameCallbackInterface* callback, int frame = kLatestFrame);
  void RequestAudio(uint64_t position, uint32_t size, AudioSampleReceiverInterface* receiver);
  // Runs `callback` on the playback thread once the work posted before it
  // has run.
  void RunAfterQueuedWork(const pp::CompletionCallback& callback);

  // Synchronous, on the caller's thread: draws the latest decoded frame into
  // `target`, copied at equal sizes and scaled bilinearly otherwise. False,
  // with `target` untouched, when there is no frame or either is empty.
  bool Draw(Bitmap32& target);
  // Opens the file the page's `name` names in the persistent store and
  // reports to `receiver` (may be null); the outcome also goes to `out`.
  void DoLoadEx(int32_t, const std::string& name, MediaInfoReceiverInterface* receiver,
                Result& out);
  // The same for a module path that ResolveStoreName gave for `name` (""
  // opens nothing); texts name the recording by `name`.
  void LoadPathSync(const std::string& path, const std::string& name,
                    MediaInfoReceiverInterface* receiver, Result& out);
  // Closes the recording, as a failed load leaves the player: its file, and
  // its decoder with the codec's worker threads and the pictures it keeps.
  void Close();
  // Decodes `frame` at once and hands it to painting, as a seek does on the
  // playback thread (a player driven without its thread, as a benchmark
  // drives it).
  void ShowFrameSync(int frame);
  // Decodes `frame` at once and draws it into `target` (a grab, the GIF
  // export's among them), from the decoder's picture: the current frame
  // stays as it was.
  // False, with `target` untouched, when there is no picture stream or
  // either picture is empty. When a chunk on the way to the frame cannot
  // be read, the picture drawn is the last one decoded before it and
  // `unreadable` (when given) gets {fileIoError, text}; else success.
  bool GrabResizedFrameSync(int frame, Bitmap32& target, Result* unreadable = nullptr);

  // Thread-side halves; the leading int is the platform's completion result,
  // unused.
  void DoLoad(int32_t, const std::string& name, MediaInfoReceiverInterface* receiver);
  void DoLoadFrame(int32_t);
  void DoDrawAsync(int32_t, int width, int height, FrameCallbackInterface* callback,
                   int frame = kLatestFrame);
  void DoRequestAudio(int32_t, uint64_t position, uint32_t size,
                      AudioSampleReceiverInterface* receiver);

 private:
  struct ResamplerDeleter {
    void operator()(SpeexResamplerState_* state) const;
  };

  void Cleanup();
  // Brings the current frame to the buffer's picture, copying only the bands
  // the buffer marks as changed when the current frame holds its previous
  // picture, and all of it otherwise. Called with currentFrame.lock held.
  void CopyChangedBands(const VideoBuffer& buffer);
  // Fetches frame `n` into the decoder's picture, or reports it invalid (the
  // picture keeps the last frame decoded); that picture, or null without a
  // picture stream. A chunk that cannot be read (the file was cut or damaged
  // after it was opened) stops the fetch at the frame before it and sets
  // `unreadable` to {fileIoError, text}. The picture's bands keep their
  // marks: they tell what changed since the current frame was copied out.
  VideoBuffer* FetchFrame(int32_t n, Result* unreadable);
  // {fileIoError, text} for a failed read of `what` ("frame N", "the
  // sound") of the recording. The AVI reader's stream keeps a failed read's
  // state and would fail every read after it; it is cleared here, so that
  // the chunks before a cut still play.
  Result ReadFailure(const std::string& what);
  // Playback posts a read failure once per recording, not once per frame.
  void PostReadFailure(const Result& failure);
  // `frame` into `target`: copied at equal sizes, scaled bilinearly
  // otherwise; false when either is empty.
  static bool DrawScaled(Bitmap32& frame, Bitmap32& target);
  Result InitAudio();
  void SendSilence(uint64_t position, uint32_t size, AudioSampleReceiverInterface* receiver);
  // The first source sample frame that plays at output byte `position`.
  uint64_t SourceFrameAt(uint64_t position) const;

  pp::SimpleThread thread;
  pp::CompletionCallbackFactory<PlaybackThread, pp::ThreadSafeThreadTraits> factory;
  std::unique_ptr<JYV2Video> _JYV2Video;
  // The recording's name as the page sent it, and whether playback has
  // posted a failed read of it.
  std::string recordingName;
  bool readFailurePosted = false;
  ThreadSafeBitmap currentFrame;
  // Whether currentFrame holds the picture the video buffer had when it was
  // last copied out (guarded by currentFrame.lock).
  bool currentFrameMirrorsBuffer = false;
  std::atomic<int32_t> _RequestedFrame{0};
  // The sound as decoded: set by InitAudio. Sound is played only when its
  // format can be mapped onto the output (16-bit PCM, 1 or 2 channels, at
  // most 44100 Hz); any other sound stream is treated as none.
  int32_t sampleRate = 0;
  int32_t channelCount = 0;
  bool soundPlayable = false;
  int16_t outputBuffer[kOutputBytes / 2];
  int16_t decodeBuffer[kDecodeBytes / 2];
  int16_t resampleBuffer[kResampleBytes / 2];
  // Where the last chunk ended; kNoChunk before a recording's first chunk.
  static constexpr uint64_t kNoChunk = UINT64_MAX;
  uint64_t nextPosition = kNoChunk;
  // The source sample frame the resampler goes on from when the next chunk
  // follows the last one.
  uint64_t nextSourceFrame = 0;
  std::unique_ptr<SpeexResamplerState_, ResamplerDeleter> resampler;
  // The thread that decodes: the playback thread, or the one thread that
  // drives a player whose thread never started.
  ThreadCheck decodingThread;
};

#endif  // PLAYER_PLAYBACK_THREAD_H_
