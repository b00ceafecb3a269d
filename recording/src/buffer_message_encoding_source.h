// The encoding source of a session whose page hands over the pictures
// ("receiveFrame") and the sound ("receiveAudioBuffer") itself. Both are
// queued on the main thread and written on two worker threads of the
// source's own. The picture queue is thinned by one frame in four when 60
// frames wait. The sound queue holds 10 s of sound at the session's input
// rate, so that a page handing over seconds of sound at once loses none of
// it while the worker catches up; a buffer that finds it full is recorded
// as silence of its length, so the sound after it stays in step with the
// pictures. The page hears how full the picture queue is, and whether
// pictures were thinned or sound silenced, at most once a second
// ("encoderStatusUpdate"); an overflow is told within about a second of it
// (TellOverflowIfDue), and at the latest when the source ends.
//
// Memory: pictures for a session without them and sound for a session
// without sound are answered at once and not kept, and sound buffers of
// another channel count than the session's are refused, so at most 10 s of
// stereo sound wait (61 MB at 768 kHz), or a single buffer longer than that
// when nothing else waits. Buffers shorter than 128 frames count as 128, so
// the buffers waiting are few enough that their bookkeeping stays small;
// silence takes one small entry however long it is.
#ifndef RECORDING_SRC_BUFFER_MESSAGE_ENCODING_SOURCE_H_
#define RECORDING_SRC_BUFFER_MESSAGE_ENCODING_SOURCE_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <boost/shared_ptr.hpp>

#include "audio_buffer.h"
#include "encoding_source_interfaces.h"
#include "ppapi/cpp/instance_handle.h"
#include "ppapi/cpp/var_dictionary.h"
#include "sdk_util/scoped_ref.h"
#include "sdk_util/simple_lock.h"
#include "video_frame.h"
#include "worker_queue.h"
#include "writer_interfaces.h"

class BufferMessageEncodingSource : public RecordingBufferMessageHandlerInterface,
                                    public EncodingSourceInterface {
 public:
  static constexpr size_t kVideoQueueLimit = 60;
  // Seconds of sound at the input rate that may wait.
  static constexpr int kSoundQueueSeconds = 10;
  // The least a waiting sound buffer counts for, in frames: the smallest
  // buffer a browser's audio worklet hands over.
  static constexpr int kLeastSoundBufferFrames = 128;

  // Over the current instance, its workers running. Either writer may be
  // empty.
  static boost::shared_ptr<BufferMessageEncodingSource> Create(
      const boost::shared_ptr<VideoWriterInterface>& videoWriter,
      const boost::shared_ptr<AudioWriterInterface>& audioWriter);
  // Over the current instance, for the session of `parameters` still being
  // opened: what the page sends is queued until Attach hands over the
  // writers and starts the workers, or End drops it.
  static boost::shared_ptr<BufferMessageEncodingSource> CreateWaiting(
      const EncodingParameters& parameters);
  // Workers not started; either writer may be empty.
  BufferMessageEncodingSource(const pp::InstanceHandle& instance,
                              const boost::shared_ptr<VideoWriterInterface>& videoWriter,
                              const boost::shared_ptr<AudioWriterInterface>& audioWriter);
  // Ends the source if it still runs.
  ~BufferMessageEncodingSource() override;

  // Once, on a waiting source: the session's writers, then the workers
  // start on what has been queued. A section given no writer takes nothing
  // from then on.
  void Attach(const boost::shared_ptr<VideoWriterInterface>& videoWriter,
              const boost::shared_ptr<AudioWriterInterface>& audioWriter);

  // Fails when a worker thread could not be started. The parameters give
  // the pictures' size and the sound's rate; which sections are taken was
  // settled when the writers were given.
  Result Start(const EncodingParameters& parameters) override;
  // Waits until everything taken has been written, then joins the workers
  // and lets go of the writers and anything still queued: an ended source
  // holds nothing and ignores what the page still sends. An overflow of the
  // session not told yet is told first, due or not.
  Result End() override;

  // Posts the status when an overflow waits to be told and a status is due
  // (a second after the last), so that one with nothing sent after it is
  // told too. Any thread; the session calls it a few times a second.
  void TellOverflowIfDue();

  // Frames must have the session's size and may not jump more than ten
  // minutes past the last frame taken (the first: past the session's
  // start). A session without pictures answers each frame with an error,
  // one without sound each buffer.
  Result ReceiveVideoFrame(int width, int height, double timestampMs,
                           pp::VarArrayBuffer& buffer) override;
  Result ReceiveAudioBuffer(std::vector<pp::VarArrayBuffer>& channels) override;

  // For benchmarks and tests: frames waiting now, the most that ever waited,
  // and the frames the thinning removed; the sound frames recorded as
  // silence.
  size_t QueuedVideoFrames() const;
  size_t MaxQueuedVideoFrames() const;
  size_t ThinnedVideoFrames() const;
  int64_t SilencedSoundFrames() const;

 private:
  // One entry of the sound queue: a buffer, or silence of a length.
  struct Sound {
    sdk_util::ScopedRef<AudioBuffer> buffer;
    int64_t silentFrames = 0;
    int64_t counted = 0;  // frames it counts for against the limit
  };

  // The sound queue's limit and the channels it takes, from the session's
  // sound section (when it has one).
  void SetSoundFormat(const EncodingParameters& parameters);
  // The moment for the status, on the module's clock.
  double Now() const;
  // With videoQueueLock held: whether a status is due at `now`.
  bool StatusDue(double now) const;
  // With videoQueueLock held: the status with `queued` frames waiting, as
  // posted at `now`.
  void TakeStatus(size_t queued, double now, pp::VarDictionary* status);
  // Marks the overflow and posts the status if one is due; no lock held.
  void ReportOverflow();
  // Posts the status if an overflow waits to be told and, unless `anyway`,
  // a status is due; no lock held.
  void TellOverflow(bool anyway);
  // Workers.
  void DoAddVideoFrame();
  void DoAddAudioBuffer();
  void StartWorkers();

  // Read by the workers, set before they start.
  boost::shared_ptr<VideoWriterInterface> videoWriter;
  boost::shared_ptr<AudioWriterInterface> audioWriter;

  sdk_util::SimpleLock videoQueueLock;
  // Guarded by videoQueueLock:
  bool takesPictures;
  bool overflowOccurred = false;
  double lastStatusTime = 0.0;
  int sessionWidth = 0;  // 0: the session has no pictures
  int sessionHeight = 0;
  double lastTimestamp = 0.0;
  bool framesTaken = false;
  size_t maxQueued = 0;
  size_t thinned = 0;

  const double dropFraction = 0.25;
  const double startTime;

  // Keeps the check and the post of a sound buffer together.
  sdk_util::SimpleLock audioQueueLock;
  // Guarded by audioQueueLock:
  bool takesSound;
  int64_t soundLimitFrames;
  int soundChannels = 0;          // 0: not known yet, any count
  int64_t queuedSoundFrames = 0;  // what the waiting buffers count for
  int64_t silencedSoundFrames = 0;

  // Last, so they stop before the writers go.
  WorkerQueue<sdk_util::ScopedRef<VideoFrame>> videoQueue;
  WorkerQueue<Sound> audioQueue;
};

#endif  // RECORDING_SRC_BUFFER_MESSAGE_ENCODING_SOURCE_H_
