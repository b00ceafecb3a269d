/*
 * Writes handed-over frames through the GIF writer on a worker thread, one at a time: `pending`
 * marks the frame the worker has yet to write, and `failed` stays set once any write fails, while
 * caller and worker wait on each other through one mutex and condition variable.
 */
#include "background_frame_writer.h"

#include "GIFMaker/Writer.h"

BackgroundFrameWriter::BackgroundFrameWriter(GIFMaker::Writer& writer) : writer(writer) {
  started = pthread_create(&thread, nullptr, ThreadMain, this) == 0;
}

BackgroundFrameWriter::~BackgroundFrameWriter() {
  if (!started) return;
  {
    std::unique_lock<std::mutex> hold(lock);
    WaitIdle(hold);
    stopping = true;
  }
  changed.notify_all();
  pthread_join(thread, nullptr);
}

bool BackgroundFrameWriter::Write(const Bitmap32& frame) {
  if (!started) {
    failed = failed || !writer.WriteFrame(frame.pixels(), frame.stride());
    return !failed;
  }
  {
    std::unique_lock<std::mutex> hold(lock);
    WaitIdle(hold);
    if (failed) return false;
    pending = &frame;
  }
  changed.notify_all();
  return true;
}

bool BackgroundFrameWriter::Finish() {
  if (!started) return !failed;
  std::unique_lock<std::mutex> hold(lock);
  WaitIdle(hold);
  return !failed;
}

void* BackgroundFrameWriter::ThreadMain(void* self) {
  static_cast<BackgroundFrameWriter*>(self)->Serve();
  return nullptr;
}

void BackgroundFrameWriter::Serve() {
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    changed.wait(hold, [this] { return stopping || pending; });
    if (!pending) return;  // stopping, with everything written
    const Bitmap32& frame = *pending;
    // The lock is dropped for the slow write so the caller can keep working; the frame stays
    // untouched because the caller's next Write or Finish first waits for `pending` to clear.
    hold.unlock();
    const bool written = writer.WriteFrame(frame.pixels(), frame.stride());
    hold.lock();
    failed = failed || !written;
    pending = nullptr;
    changed.notify_all();
  }
}

void BackgroundFrameWriter::WaitIdle(std::unique_lock<std::mutex>& hold) {
  changed.wait(hold, [this] { return !pending; });
}
