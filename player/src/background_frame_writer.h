// Writes an export's frames to its GIF on a thread of its own, one frame at a
// time, so that the next frame is decoded and scaled while the last one is
// quantised and compressed. Without that thread (it could not start) each
// frame is written where it is handed over.
#ifndef PLAYER_BACKGROUND_FRAME_WRITER_H_
#define PLAYER_BACKGROUND_FRAME_WRITER_H_

#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include "module/bitmap_32.h"

namespace GIFMaker {
class Writer;
}

class BackgroundFrameWriter {
 public:
  explicit BackgroundFrameWriter(GIFMaker::Writer& writer);
  // Waits for the frame being written, then ends the thread.
  ~BackgroundFrameWriter();
  BackgroundFrameWriter(const BackgroundFrameWriter&) = delete;
  BackgroundFrameWriter& operator=(const BackgroundFrameWriter&) = delete;

  // Waits until the frame handed over before has been written, then hands
  // over `frame`, which must stay as it is until the next Write or Finish.
  // False, handing over nothing, once a frame failed to be written.
  bool Write(const Bitmap32& frame);
  // Waits until the last frame has been written: false when any failed. The
  // writer is the caller's again.
  bool Finish();

 private:
  static void* ThreadMain(void* self);
  void Serve();
  // Under `lock`: until nothing is waiting to be written.
  void WaitIdle(std::unique_lock<std::mutex>& hold);

  GIFMaker::Writer& writer;
  bool started = false;
  pthread_t thread{};

  std::mutex lock;
  std::condition_variable changed;
  const Bitmap32* pending = nullptr;  // handed over, not yet written
  bool failed = false;
  bool stopping = false;
};

#endif  // PLAYER_BACKGROUND_FRAME_WRITER_H_
