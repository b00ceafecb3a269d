// The encoding source of a session whose page hands over the pictures
// ("receiveFrame") and the sound ("receiveAudioBuffer") itself. Both are
// queued on the main thread and written on two worker threads of the
// source's own. The picture queue is thinned by one frame in four when 60
// frames wait; a sound buffer arriving while 30 wait is dropped. The page
// hears how full the picture queue is at most once a second
// ("encoderStatusUpdate").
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
  static constexpr size_t kAudioQueueLimit = 30;

  // Over the current instance, its workers running. Either writer may be
  // empty.
  static boost::shared_ptr<BufferMessageEncodingSource> Create(
      const boost::shared_ptr<VideoWriterInterface>& videoWriter,
      const boost::shared_ptr<AudioWriterInterface>& audioWriter);
  // Over the current instance, for a session still being opened: what the
  // page sends is queued until Attach hands over the writers and starts the
  // workers, or End drops it.
  static boost::shared_ptr<BufferMessageEncodingSource> CreateWaiting();
  // Workers not started; either writer may be empty.
  BufferMessageEncodingSource(const pp::InstanceHandle& instance,
                              const boost::shared_ptr<VideoWriterInterface>& videoWriter,
                              const boost::shared_ptr<AudioWriterInterface>& audioWriter);
  // Ends the source if it still runs.
  ~BufferMessageEncodingSource() override;

  // Once, on a waiting source: the session's writers, then the workers
  // start on what has been queued.
  void Attach(const boost::shared_ptr<VideoWriterInterface>& videoWriter,
              const boost::shared_ptr<AudioWriterInterface>& audioWriter);

  // Fails when a worker thread could not be started.
  Result Start(const EncodingParameters& parameters) override;
  // Waits until everything taken has been written, then joins the workers
  // and lets go of the writers and anything still queued: an ended source
  // holds nothing and ignores what the page still sends.
  Result End() override;

  // Frames must have the session's size and may not jump more than ten
  // minutes past the last frame taken.
  Result ReceiveVideoFrame(int width, int height, double timestampMs,
                           pp::VarArrayBuffer& buffer) override;
  Result ReceiveAudioBuffer(std::vector<pp::VarArrayBuffer>& channels) override;

  // For benchmarks and tests: frames waiting now, the most that ever waited,
  // and the frames the thinning removed.
  size_t QueuedVideoFrames() const;
  size_t MaxQueuedVideoFrames() const;
  size_t ThinnedVideoFrames() const;

 private:
  // With videoQueueLock held: whether a status is due, and if so the status.
  bool TakeStatus(pp::VarDictionary* status);
  // Workers.
  void DoAddVideoFrame();
  void DoAddAudioBuffer();
  void StartWorkers();

  // Read by the workers, set before they start.
  boost::shared_ptr<VideoWriterInterface> videoWriter;
  boost::shared_ptr<AudioWriterInterface> audioWriter;

  sdk_util::SimpleLock videoQueueLock;
  // Guarded by videoQueueLock:
  bool overflowOccurred = false;
  double lastStatusTime = 0.0;
  int sessionWidth = 0;  // 0: the session has no pictures
  int sessionHeight = 0;
  double lastTimestamp = 0.0;
  size_t maxQueued = 0;
  size_t thinned = 0;

  const double dropFraction = 0.25;
  const double startTime;

  // Keeps the check and the post of a sound buffer together.
  sdk_util::SimpleLock audioQueueLock;

  // Last, so they stop before the writers go.
  WorkerQueue<sdk_util::ScopedRef<VideoFrame>> videoQueue;
  WorkerQueue<sdk_util::ScopedRef<AudioBuffer>> audioQueue;
};

#endif  // RECORDING_SRC_BUFFER_MESSAGE_ENCODING_SOURCE_H_
