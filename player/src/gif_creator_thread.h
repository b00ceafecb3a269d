// The GIF export's worker: on its own thread it opens a recording with a
// private PlaybackThread (driven synchronously, its thread never started),
// grabs one frame every 1/fps seconds of the stretch (the picture shown at
// that moment), scaled to the GIF's size, and writes it to a looping
// animated GIF (on a thread of its own, while the next frame is grabbed).
// The stretch and the frames it shows follow the recording's own duration
// and frame rate. It posts a "createGifProgress" event before each frame
// and the completion of "createGif" at the end, once the recording is
// closed again. Exports run one at a time, in the order asked.
#ifndef PLAYER_GIF_CREATOR_THREAD_H_
#define PLAYER_GIF_CREATOR_THREAD_H_

#include <stdint.h>

#include <atomic>
#include <optional>
#include <string>

#include "module/bitmap_32.h"
#include "module/error_code.h"
#include "module/thread_check.h"
#include "player/playback_thread.h"
#include "ppapi/utility/completion_callback_factory.h"
#include "ppapi/utility/threading/simple_thread.h"

namespace GIFMaker {
class Writer;
}

class GifCreatorThread : public pp::SimpleThread, public FrameCallbackInterface {
 public:
  // Frames per second a GIF may have: its delays are whole hundredths, and
  // browsers and players show a delay under 2 as 10, so a faster GIF would
  // play slower than asked.
  static constexpr int32_t kMinFps = 1;
  static constexpr int32_t kMaxFps = 50;
  // Frames are grabbed into a bitmap of the GIF's size, and no bitmap is
  // larger.
  static constexpr int32_t kMaxSide = Bitmap32::kMaxSide;

  struct Params {
    // The page's names, as sent.
    std::string inputFilePath;
    std::string outputFilePath;
    // The module paths they name: set by Check.
    std::string inputPath;
    std::string outputPath;
    int32_t width = 0;
    int32_t height = 0;
    int32_t fps = 0;  // of the GIF
    int32_t startMs = 0;
    // None: the end of the recording.
    std::optional<int32_t> endMs;
  };

  // What the page may not ask for, in this order: an output name with a
  // character file systems reserve, a rate or size the GIF cannot have, a
  // name that leaves the persistent store or names a folder, an output that
  // would truncate the recording being read, or a stretch that starts
  // before 0 or ends where it starts or before. Success, with the module
  // paths of the input and the output set, or {parameterError, text}.
  // Whether the stretch starts within the recording is known once it is
  // open.
  static Result Check(Params* params);

  // The thread is made here and started by the instance's start-up.
  GifCreatorThread();
  // Stops the export under way at its next frame (its GIF is closed),
  // drops those still queued and joins the thread, before the private
  // player and the factory go.
  ~GifCreatorThread() override;

  // Main thread: queues the export.
  void Create(const Params& params);
  // GIF thread: the export, then its completion.
  void DoCreate(int32_t, Params params);

  // The private player draws into the export's own bitmap; nothing comes
  // here.
  void ReceiveFrame(Bitmap32&) override {}

 private:
  // The stretch in seconds of a recording open in `player`.
  struct Stretch {
    double start = 0;
    double end = 0;
    double fps = 0;         // the recording's frame rate
    int32_t lastFrame = 0;  // the recording's last picture
  };

  // Sends the completion of "createGif": success with the GIF's name, or
  // the failure.
  static void Complete(const Params& params, const Result& result);
  // Opens the input in `player`, checks the stretch against it and writes
  // the GIF; the input stays open for the caller to close.
  Result Export(const Params& params);
  // The export's frames, drawn into the two `frames` by turns: success when
  // every frame was written or the export was cancelled, else what failed.
  Result WriteFrames(const Params& params, const Stretch& stretch, GIFMaker::Writer& writer,
                     Bitmap32 (&frames)[2]);

  std::atomic<bool> cancelled{false};
  pp::CompletionCallbackFactory<GifCreatorThread, pp::ThreadSafeThreadTraits> factory;
  PlaybackThread player;
  // The GIF thread, which runs every export.
  ThreadCheck gifThread;
};

#endif  // PLAYER_GIF_CREATOR_THREAD_H_
