// The encoding source of a session whose sections name capture tracks. It
// sets the tracks up through a media stream manager and pulls frames and
// sound buffers one request at a time on the encoder thread:
// - pictures and sound lie on one time line, by the tracks' time stamps:
//   the earliest first item of the two streams is the recording's 0 (see
//   SessionOrigin), so the first picture and the first sound buffer wait
//   until both are known, at most kOriginWaitSeconds; what waits is copied
//   and given back to its track at once, so the tracks go on capturing;
// - pictures are queued and written on the source's video worker, each
//   scaled to the recording's size first when it differs;
// - sound is placed by its stamps (SoundPlacement: gaps filled with
//   silence, wobbling stamps kept in step, a step of the clock followed as
//   the pictures follow it) and gathered for the audio writer on the
//   encoder thread (SoundGatherer: handed over when the next buffer would
//   not fit or what was gathered has waited, with a check every kCheckMs
//   for a quiet track); the last of it is handed over, faded out, on the
//   audio worker at the end.
// A stream is taken only when the session has its writer. A track that
// fails or ends is reported once and asked no more.
#ifndef RECORDING_SRC_MEDIA_STREAMS_ENCODING_SOURCE_H_
#define RECORDING_SRC_MEDIA_STREAMS_ENCODING_SOURCE_H_

#include <stdint.h>

#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "audio_buffer.h"
#include "encoding_source_interfaces.h"
#include "media_stream_manager.h"
#include "media_stream_video_frame.h"
#include "module/thread_check.h"
#include "ppapi/cpp/message_loop.h"
#include "ppapi/utility/completion_callback_factory.h"
#include "sdk_util/scoped_ref.h"
#include "sdk_util/simple_lock.h"
#include "session_origin.h"
#include "sound_gatherer.h"
#include "sound_placement.h"
#include "worker_queue.h"
#include "writer_interfaces.h"

class MediaStreamsEncodingSource : public EncodingSourceInterface {
 public:
  static constexpr int kAccumulatorFrames = 16384;
  // Gathered sound goes on to the writer once it has waited
  // SoundGatherer::kWaitSeconds (on the module's clock); with the check
  // every kCheckMs, none waits more than about a third of a second at any
  // rate, so that what a killed session loses stays within the file's own
  // second of hand-over.
  static constexpr int kCheckMs = 100;
  // The longest the first items wait for the other stream's first item.
  static constexpr double kOriginWaitSeconds = 0.5;

  // Its manager lists its track requests in `requests`.
  static boost::shared_ptr<MediaStreamsEncodingSource> Create(
      const std::shared_ptr<MediaStreamManager::Registry>& requests,
      const boost::shared_ptr<VideoWriterInterface>& videoWriter,
      const boost::shared_ptr<AudioWriterInterface>& audioWriter);
  MediaStreamsEncodingSource(const std::shared_ptr<MediaStreamManager::Registry>& requests,
                             const boost::shared_ptr<VideoWriterInterface>& videoWriter,
                             const boost::shared_ptr<AudioWriterInterface>& audioWriter);
  ~MediaStreamsEncodingSource() override;

  Result Start(const EncodingParameters& parameters) override;
  Result End() override;

 private:
  // A track's sound buffer as the source reads it.
  struct Sound {
    double seconds = 0.0;  // its stamp on the track's clock
    int64_t rate = 0;
    int channels = 0;
    const short* samples = nullptr;  // interleaved
    int64_t frames = 0;
  };
  // A sound buffer held until the origin is settled: a copy, so that the
  // track has its buffer back at once.
  struct HeldSound {
    explicit HeldSound(const Sound& taken)
        : taken(taken), samples(taken.samples, taken.samples + taken.frames * taken.channels) {}
    // The buffer as taken, over the copy.
    Sound sound() const {
      Sound copy = taken;
      copy.samples = samples.data();
      return copy;
    }
    Sound taken;
    std::vector<short> samples;
  };
  // The track's buffer (which must stay alive while it is read).
  static Sound SoundOf(pp::AudioBuffer buffer);

  Result InitializeMediaStreams(const EncodingParameters& parameters);
  Result StartCapture();
  // Track callbacks, on the encoder thread.
  void OnGetFrame(int32_t result, sdk_util::ScopedRef<MediaStreamVideoFrame> frame);
  void OnGetAudioBuffer(int32_t result, sdk_util::ScopedRef<MediaStreamAudioBufferRef> reference);
  // Encoder thread: a picture on its way to the writer, placed on the
  // session's time line.
  void PostFrame(const sdk_util::ScopedRef<MediaStreamVideoFrame>& frame);
  // Encoder thread: settles the origin when both streams' first items are
  // known (or with `force` at once), then sends on what waited for it.
  void SettleOrigin(bool force);
  // Encoder thread, every kCheckMs while capturing: the waits' bounds.
  void ScheduleCheck();
  void OnCheck(int32_t result);

  // With audioLock held: places and gathers the buffer; the first failure
  // of the hand-overs is returned.
  Result AddSound(const Sound& sound);
  // Workers.
  void DoAddVideoFrame();
  void DoFinishSound();

  pp::CompletionCallbackFactory<MediaStreamsEncodingSource, pp::ThreadSafeThreadTraits> factory;
  const std::shared_ptr<MediaStreamManager::Registry> requests;
  boost::shared_ptr<VideoWriterInterface> videoWriter;
  boost::shared_ptr<AudioWriterInterface> audioWriter;

  sdk_util::SimpleLock videoQueueLock;
  // Guarded by videoQueueLock:
  bool videoCapturing = true;

  sdk_util::SimpleLock audioLock;
  // Guarded by audioLock:
  std::unique_ptr<SoundGatherer> gatherer;    // made when the session takes sound
  std::unique_ptr<SoundPlacement> placement;  // made with the first sound placed
  bool audioCapturing = true;

  // Start, End and the track callbacks run here.
  ThreadCheck encoderThread;
  // Encoder thread only (End also at tear-down, once that thread is gone).
  // The manager is set by Start and released by End.
  boost::shared_ptr<MediaStreamManager> manager;
  bool ended = false;
  pp::MessageLoop encoderLoop;  // for the checks
  SessionOrigin origin{false, false};
  // The first items and what followed them, until the origin is settled;
  // their tracks have them back already.
  std::vector<sdk_util::ScopedRef<MediaStreamVideoFrame>> heldFrames;
  std::vector<HeldSound> heldSound;
  double heldSince = -1.0;  // TimerX::ticks of the first item held
  int outputWidth = -1;
  int outputHeight = -1;
  MediaStreamVideoFrame::Pool rgbaPool;
  MediaStreamVideoFrame::Pool yuvPool;

  // Last, so they stop before what their work uses goes.
  WorkerQueue<sdk_util::ScopedRef<MediaStreamVideoFrame>> videoQueue;
  // The gathered sound's last hand-over, once the session has ended.
  WorkerQueue<std::unique_ptr<SoundGatherer>> audioQueue;
};

#endif  // RECORDING_SRC_MEDIA_STREAMS_ENCODING_SOURCE_H_
