// The module's instance and composition root: it owns the sound output, the
// playback clock with its playback thread, the GIF export's worker, the
// recording controller and the further message handlers (the recording
// commands); runs the start-up when the page sends "init"; dispatches the
// page's actions; paints the current frame into the plug-in area; and turns
// the player's reports into replies to the page.
#ifndef PLAYER_VANTLE_INSTANCE_H_
#define PLAYER_VANTLE_INSTANCE_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "module/base_instance.h"
#include "module/bitmap_32.h"
#include "module/error_code.h"
#include "player/audio_device.h"
#include "player/playback_thread.h"
#include "player/timeline.h"
#include "ppapi/cpp/graphics_2d.h"
#include "ppapi/cpp/size.h"
#include "ppapi/cpp/view.h"
#include "ppapi/utility/completion_callback_factory.h"
#include "recording/media_encoder.h"

class GifCreatorThread;

class VantleInstance : public BaseInstance,
                       public MediaStatusListenerInterface,
                       public FrameCallbackInterface {
 public:
  // The largest side of a grabbed frame.
  static constexpr int32_t kMaxGrabSide = 16384;

  explicit VantleInstance(PP_Instance instance);
  // Stops the sound output first, so that no device callback reaches the
  // clock while the parts go; then the graphics context, then the parts in
  // reverse order of making; the callback factory, and with it any flush
  // completion still due, goes last.
  ~VantleInstance() override;

  // The embedding's attributes are ignored; the start-up waits for "init".
  bool Init(uint32_t argc, const char* argn[], const char* argv[]) override;
  // The start-up: mount the persistent file system, start the recording
  // controller's thread and the GIF thread, start the sound output. The
  // first failure ends it.
  Result Init();
  void DidChangeView(const pp::View& view) override;
  using BaseInstance::HandleMessage;
  bool HandleMessage(const std::string& action, const pp::VarDictionary& data) override;

  // The player's reports.
  void MediaLoaded(const MediaInfo& info) override;
  void MediaLoadError(Result result) override;
  void PositionUpdated(double position) override;
  void Ended() override;
  // A grabbed frame, on the playback thread: to the page as R, G, B, A bytes.
  void ReceiveFrame(Bitmap32& frame) override;

 private:
  void Load(const pp::VarDictionary& data);
  // Refused with an error message while the playback thread is not running.
  void Play();
  void Seek(const pp::VarDictionary& data);
  void GrabFrame(const pp::VarDictionary& data);
  // Checks the request on the main thread and queues the export. Every
  // request first posts a bare string straight to the page, and a refused
  // one its error text the same way, after its completion was queued.
  void CreateGif(const pp::VarDictionary& data);
  // {ppapiError, text} for an action that needs `what` ("the GIF thread is
  // not running"), which "init" has not made, or failed to make.
  Result NotStarted(const char* action, const char* what) const;

  // Painting, on the main thread. At most one flush is outstanding; paints
  // that come meanwhile are served by one more paint when it completes.
  void CreateContext();
  void FlushPixelBuffer();
  void FlushCallback(int32_t result);
  void Repaint(int32_t);

  pp::CompletionCallbackFactory<VantleInstance, pp::ThreadSafeThreadTraits> factory;
  std::unique_ptr<pp::Graphics2D> graphics;
  pp::Size viewSize;
  bool flushPending = false;
  bool repaintPending = false;
  // What "init" has done: whether one was sent, and what of the start-up
  // stands.
  bool initSent = false;
  bool storeMounted = false;
  bool gifThreadRunning = false;
  AudioDevice audioDevice;
  Timeline timeline;
  // Its thread starts with "init"; it goes before the timeline.
  std::unique_ptr<GifCreatorThread> gifCreator;
  MediaEncoder mediaEncoder;
  // Further takers of actions, asked in order: the recording commands.
  std::vector<std::shared_ptr<MessageHandlerInterface>> handlers;
};

#endif  // PLAYER_VANTLE_INSTANCE_H_
