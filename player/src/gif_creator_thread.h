// The GIF export's worker: on its own thread it opens a recording with a
// private PlaybackThread (driven synchronously, its thread never started),
// grabs one frame every 1/fps seconds of the stretch, scaled to the GIF's
// size, and writes it to a looping animated GIF (on a thread of its own,
// while the next frame is grabbed). It posts a
// "createGifProgress" event before each frame and the completion of
// "createGif" at the end. Exports run one at a time, in the order asked.
#ifndef PLAYER_GIF_CREATOR_THREAD_H_
#define PLAYER_GIF_CREATOR_THREAD_H_

#include <stdint.h>

#include <atomic>
#include <string>

#include "module/bitmap_32.h"
#include "module/error_code.h"
#include "player/playback_thread.h"
#include "ppapi/utility/completion_callback_factory.h"
#include "ppapi/utility/threading/simple_thread.h"

namespace GIFMaker {
class Writer;
}

class GifCreatorThread : public pp::SimpleThread, public FrameCallbackInterface {
 public:
  // Frames per second a GIF may have: its delays are whole hundredths.
  static constexpr int32_t kMinFps = 1;
  static constexpr int32_t kMaxFps = 100;
  // The GIF's sides are 16-bit fields; the area is bounded too, since the
  // export keeps several pictures of that size.
  static constexpr int32_t kMaxSide = 65535;
  static constexpr int64_t kMaxArea = int64_t{16384} * 16384;

  struct Params {
    std::string inputFilePath;   // relative to "/persistent/"
    std::string outputFilePath;  // "/persistent/" + the page's name
    int32_t width = 0;
    int32_t height = 0;
    int32_t fps = 0;       // of the GIF
    double startTime = 0;  // seconds
    double endTime = 0;    // seconds
    // The recording loaded in the player: its frame rate picks the frames.
    double sourceFps = 0;
    double sourceDuration = 0;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
  };

  // What the page may not ask for, in this order: an output name with a
  // character file systems reserve, a rate or size the GIF cannot have, a
  // name that leaves the persistent store, or an output that would truncate
  // the recording being read. Success, or {parameterError, text}.
  static Result Check(const Params& params);

  // The thread is made here and started by the instance's start-up.
  GifCreatorThread();
  // Stops the export under way at its next frame (its GIF is closed),
  // drops those still queued and joins the thread, before the private
  // player and the factory go.
  ~GifCreatorThread() override;

  // Main thread: queues the export.
  void Create(const Params& params);
  // GIF thread: the export.
  void DoCreate(int32_t, Params params);

  // The private player draws into the export's own bitmap; nothing comes
  // here.
  void ReceiveFrame(Bitmap32&) override {}

 private:
  // Sends the completion of "createGif": success with the GIF's name, or
  // {unknownError, text}.
  static void Complete(const Params& params, const Result& result);
  // The export's frames, drawn into the two `frames` by turns: an empty text
  // when every frame was written or the export was cancelled, else what
  // failed.
  std::string WriteFrames(const Params& params, GIFMaker::Writer& writer, Bitmap32 (&frames)[2]);

  std::atomic<bool> cancelled{false};
  pp::CompletionCallbackFactory<GifCreatorThread, pp::ThreadSafeThreadTraits> factory;
  PlaybackThread player;
};

#endif  // PLAYER_GIF_CREATOR_THREAD_H_
