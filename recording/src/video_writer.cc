#include "video_writer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <utility>

#include "module/timerx.h"
#include "sdk_util/auto_lock.h"

namespace {

// A chunk of at most one byte leaves the picture as it was.
const uint8_t kNoChange[1] = {0x00};

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// The slot nearest to the stamp, so that stamps a little early or late
// (rounded or cut to whole milliseconds, or jittered) keep the slot they
// stand for: at 30 fps 33 ms and 34 ms are both slot 1, 1000 ms is slot 30.
// Held within int (fmax and fmin also turn a NaN into a number).
int FrameSlot(double timestampMs, int fps) {
  const double slot = std::round(timestampMs * fps / 1000.0);
  return static_cast<int>(std::fmin(std::fmax(slot, double(INT_MIN)), double(INT_MAX)));
}

}  // namespace

VideoWriter::VideoWriter(int width, int height, int fps, int keyframeRate,
                         AVI20::Write::MediaStreamWriter stream, sdk_util::SimpleLock* writerLock,
                         int compressionSetting, double longGapSeconds,
                         std::shared_ptr<WriteFailure> failure)
    // One quantiser for both block types: see WriteHeldFrameIfTakenBefore.
    : compressor(compressionSetting, compressionSetting, true),
      fps(fps),
      height(height),
      keyframeRate(keyframeRate),
      longGapSlots(std::max(1, static_cast<int>(std::ceil(longGapSeconds * fps)))),
      stream(stream),
      width(width),
      writerLock(writerLock),
      failure(std::move(failure)) {}

Result VideoWriter::Init() {
  if (compressor.init(width, height, width * 4, jyv::PIXEL_FORMAT_RGBA) != 0) {
    return Result(videoWriterError,
                  "Could not prepare the video codec for frames of " + SizeText(width, height));
  }
  // The codec writes up to its worst case for the picture whatever room it
  // is given, so the buffer holds that.
  output.resize(jyv::PelkH263::requiredEncodeBufferSize(width, height));
  return Result();
}

Result VideoWriter::WriteFrame(sdk_util::ScopedRef<VideoFrame> frame) {
  if (failure->failed()) return Result();  // the session is over; the page has heard
  std::lock_guard<std::mutex> hold(heldLock);
  frame->frameNo = FrameSlot(frame->timestamp, fps);
  if (pending) {
    if (frame->frameNo < pending->frameNo)
      return Result(videoWriterError, "Received a frame from the past???");
    // The first frame of a slot is the one recorded.
    if (frame->frameNo == pending->frameNo) return Result();
  }
  if (frame->width != width || frame->height != height) {
    return Result(videoWriterError, "Received a frame of " + SizeText(frame->width, frame->height) +
                                        " for a recording of " + SizeText(width, height));
  }
  const uint8_t* pixels = frame->buffer();
  if (!pixels || frame->byteLength < uint64_t(width) * uint64_t(height) * 4)
    return Result(videoWriterError, "Received a frame without a complete picture");

  // Decided as if the held frame were still to be written: by the chunk
  // before it.
  const int before = pendingWritten ? writtenBeforePending : lastFrameWritten;
  if (nothingWritten && !pending) {
    frame->keyframe = true;
  } else if (frame->frameNo == 0 || before + 1 - lastKeyframe >= keyframeRate) {
    frame->keyframe = true;
  }
  if (frame->keyframe) lastKeyframe = frame->frameNo;

  // The no-change chunks for the slots before the new frame stand for time
  // gone by and do not depend on how the frame is coded: they go to the
  // file now, not only with the frame's own chunk, which waits for the
  // frame after it.
  const bool written = WritePending(pixels, frame->byteLength) && FillSlotsBefore(frame->frameNo);
  pending = frame;
  pendingTakenAt = TimerX::ticks();
  pendingWritten = false;
  if (!written) failure->Report();
  return Result();
}

Result VideoWriter::Finalize() {
  std::lock_guard<std::mutex> hold(heldLock);
  if (pending) {
    if (!failure->failed() && !pendingWritten && !WritePending(nullptr, 0)) failure->Report();
    // The session is over: a track's frame goes back to its track now, not
    // whenever the writer goes.
    pending.reset();
  }
  return Result();
}

bool VideoWriter::WriteHeldFrameIfTakenBefore(double since) {
  std::unique_lock<std::mutex> hold(heldLock, std::try_to_lock);
  if (!hold.owns_lock() || !pending || pendingWritten || pendingTakenAt >= since ||
      failure->failed())
    return false;
  // Coded with itself as the look-ahead: its chunk is what it would have
  // been had the next frame shown no change, and the codec's look-ahead
  // state says so; the next frame is then shown against it (WritePending)
  // before it is coded in turn. The look-ahead decides only whether a coded
  // block is of the type that changes again next (2) or not (1), and the
  // two types differ only in their quantiser. The writer gives the codec
  // one quantiser for both (the constructor), which alone makes this chunk
  // decode exactly as the one coded without the wait; with two levels the
  // blocks that change next would come out coded at the other one.
  writtenBeforePending = lastFrameWritten;
  const bool written = WritePending(pending->buffer(), pending->byteLength);
  pendingWritten = true;
  if (!written) failure->Report();
  return true;
}

bool VideoWriter::WritePending(const uint8_t* next, uint32_t nextLength) {
  if (pending && pendingWritten) {
    // Its chunk is in the file: the codec only compares `next` with it, and
    // what it codes of the held frame again is not written.
    compressor.compressFrame(next, nextLength, pending->buffer(), output.data(), output.size());
    return true;
  }
  if (pending && pending->keyframe) compressor.forceNextFrameToBeAKeyframe();
  const size_t size = compressor.compressFrame(
      next, nextLength, pending ? pending->buffer() : nullptr, output.data(), output.size());
  if (!pending) return true;
  return WriteChunk(output.data(), static_cast<unsigned int>(size), pending->frameNo,
                    pending->keyframe);
}

bool VideoWriter::WriteChunk(const uint8_t* data, unsigned int size, int frameNo, bool keyframe) {
  sdk_util::AutoLock hold(writerLock);
  // The sound writer may have met the failure since this frame was taken.
  if (failure->failed()) return true;
  const bool good = WriteNoChangeChunks(frameNo) && stream.WriteFrame(data, size, keyframe);
  lastFrameWritten = frameNo;
  nextSlot = frameNo + 1;
  nothingWritten = false;
  return good;
}

bool VideoWriter::FillSlotsBefore(int frameNo) {
  sdk_util::AutoLock hold(writerLock);
  if (failure->failed()) return true;
  return WriteNoChangeChunks(frameNo);
}

bool VideoWriter::WriteNoChangeChunks(int frameNo) {
  const int gap = frameNo - nextSlot;
  bool good = true;
  for (; good && nextSlot < frameNo; ++nextSlot) good = stream.WriteFrame(kNoChange, 1, false);
  // A long gap is time that has gone by already: it goes to the file now
  // rather than wait out a hand-over interval, so that a crash in that
  // second does not take the whole gap with it. A short one would cost a
  // write to the store for a few frames' time; it goes with the next
  // ordinary hand-over.
  if (good && gap >= longGapSlots) good = stream.HandOver();
  return good;
}

void VideoWriter::DetachStream() {
  sdk_util::AutoLock hold(writerLock);
  stream = AVI20::Write::MediaStreamWriter();
}
