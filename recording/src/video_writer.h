// Turns a session's frames into its video stream. Each frame's timestamp
// becomes the number of the nearest frame slot at the session's rate,
// round(ms * fps / 1000); the writer holds a frame
// until the next one arrives, then codes the held one with the codec's
// look-ahead on the new one and writes it as that number's chunk. Numbers
// that got no frame get one-byte no-change chunks, written as soon as the
// frame after them arrives. Keyframes are forced at an interval of frames.
#ifndef RECORDING_SRC_VIDEO_WRITER_H_
#define RECORDING_SRC_VIDEO_WRITER_H_

#include <stdint.h>

#include <memory>
#include <mutex>
#include <vector>

#include "AVI20/Write/Writer.h"
#include "Pelk/PelkH263.h"
#include "sdk_util/scoped_ref.h"
#include "sdk_util/simple_lock.h"
#include "video_frame.h"
#include "write_failure.h"
#include "writer_interfaces.h"

class VideoWriter : public VideoWriterInterface {
 public:
  // A run of no-change chunks standing for at least `longGapSeconds` is
  // handed over to the file as soon as it is written (see FillSlotsBefore);
  // shorter ones go with the file's ordinary hand-overs.
  VideoWriter(int width, int height, int fps, int keyframeRate,
              AVI20::Write::MediaStreamWriter stream, sdk_util::SimpleLock* writerLock,
              int compressionSetting, double longGapSeconds,
              std::shared_ptr<WriteFailure> failure = std::make_shared<WriteFailure>());

  // Prepares the codec for the session's pictures.
  Result Init() override;
  // Frames must carry width x height RGBA pixels; a frame numbered before
  // the held one is refused, and one in the held one's slot is dropped.
  // Once a chunk could not be written (by this writer or the session's
  // other one) frames are taken no more; the failure is reported to the
  // session's WriteFailure, not returned.
  Result WriteFrame(sdk_util::ScopedRef<VideoFrame> frame) override;
  // Writes the held frame (unless the session failed, or it was written
  // already) and lets go of it.
  Result Finalize() override;
  // From a thread other than the writing one, holding none of the
  // session's locks: writes the held frame when it was taken before `since`
  // (on TimerX::ticks) and no frame has followed it, so that a session gone
  // idle does not keep its last picture back until the next one comes. The
  // frame stays held as the codec's reference for the next. True when it
  // was written now; false also when the writing thread is busy with a
  // frame (the session is not idle then).
  bool WriteHeldFrameIfTakenBefore(double since);
  // The AVI writer goes: the stream handle is let go of first (under the
  // writer lock); any later chunk fails as on a failed store.
  void DetachStream();

 private:
  // Codes the held frame with `next` as the codec's look-ahead (none at the
  // end) and writes its chunk; with no frame held, only shows the codec
  // `next`; with the held frame written already, only shows the codec `next`
  // against it. False when its chunk could not be written.
  bool WritePending(const uint8_t* next, uint32_t nextLength);
  // Under the writer lock: the no-change chunks up to frameNo, then the
  // chunk itself; false when a write failed.
  bool WriteChunk(const uint8_t* data, unsigned int size, int frameNo, bool keyframe);
  // Under the writer lock: the no-change chunks for the slots before
  // frameNo that have none yet; false when a write failed.
  bool FillSlotsBefore(int frameNo);
  // With the writer lock held: the same.
  bool WriteNoChangeChunks(int frameNo);

  jyv::PelkH263 compressor;
  int fps;
  int height;
  int keyframeRate;
  // A gap of at least this many slots is handed over as soon as its
  // no-change chunks are written.
  int longGapSlots;
  int lastKeyframe = 0;
  // The number of the last coded chunk written: the keyframe interval
  // counts from it, whatever no-change chunks followed it.
  int lastFrameWritten = 0;
  // No coded chunk written yet: the first frame is a keyframe.
  bool nothingWritten = true;
  // The slot the stream's next chunk stands for.
  int nextSlot = 0;
  AVI20::Write::MediaStreamWriter stream;
  std::vector<uint8_t> output;
  // Held by the frame being taken, or by the idle write (which only tries).
  std::mutex heldLock;
  sdk_util::ScopedRef<VideoFrame> pending;
  // When `pending` was taken, on TimerX::ticks.
  double pendingTakenAt = 0.0;
  // `pending` has been written by the idle write, after the chunk
  // `writtenBeforePending`.
  bool pendingWritten = false;
  int writtenBeforePending = 0;
  int width;
  sdk_util::SimpleLock* writerLock;
  std::shared_ptr<WriteFailure> failure;
};

#endif  // RECORDING_SRC_VIDEO_WRITER_H_
