#include "player/vantle_instance.h"

#include <algorithm>
#include <cstring>

#include "bitmap_fill.h"
#include "gif_creator_thread.h"
#include "module/image_utils.h"
#include "module/messages.h"
#include "module/persistent_store.h"
#include "module/util.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/message_loop.h"
#include "ppapi/cpp/point.h"
#include "ppapi/cpp/var_array_buffer.h"
#include "ppapi/cpp/var_dictionary.h"
#include "recording/encoding_message_handler.h"

namespace {

const char kErrorLoadWithNoFile[] = "Load action requires a 'fileName' property";
const char kErrorSeekWithNoTime[] = "Seek requested but 'time' parameter was missing";
const char kErrorGrabFrameMissingParam[] = "grabFrame missing param: ";
const char kErrorGrabFrameTooLarge[] = "grabFrame width and height must not exceed 16384";
const char kErrorGrabFrameMemory[] = "grabFrame could not allocate the frame";
const char kErrorBindGraphics[] = "Failed to bind graphics context";
const char kErrorVideoThread[] = "Failed to start video thread";
const char kErrorGifThread[] = "Failed to start GIF thread";
const char kErrorCreateGifMissingParam[] = "CreateGif missing param: ";
const char kCreateGifMarker[] = "VantleInstance::CreateGif()";

}  // namespace

VantleInstance::VantleInstance(PP_Instance instance)
    : BaseInstance(instance),
      factory(this),
      timeline(this, audioDevice),
      gifCreator(std::make_unique<GifCreatorThread>()) {
  handlers.push_back(std::make_shared<EncodingMessageHandler>(mediaEncoder));
}

VantleInstance::~VantleInstance() {
  audioDevice.Stop();
  audioDevice.SetObserver(nullptr);
  graphics.reset();
  handlers.clear();
}

bool VantleInstance::Init(uint32_t, const char*[], const char*[]) { return true; }

Result VantleInstance::Init() {
  const Result mounted = BaseInstance::Init();
  if (mounted.code != none) return mounted;
  // A second "init" ends here: the thread runs already.
  if (!mediaEncoder.StartThread()) return Result(ppapiError, kErrorVideoThread);
  if (!gifCreator->Start()) return Result(ppapiError, kErrorGifThread);
  audioDevice.Init();  // without sound output there is simply no sound
  return Result();
}

bool VantleInstance::HandleMessage(const std::string& action, const pp::VarDictionary& data) {
  if (action == kMessageSeek) {
    Seek(data);
  } else if (action == kMessageGrabFrame) {
    GrabFrame(data);
  } else if (action == kMessageGifCreation) {
    CreateGif(data);
  } else if (action == kMessageInit) {
    PostCommandComplete(action, Init(), nullptr);
  } else if (action == kMessageLoad) {
    Load(data);
  } else if (action == kMessagePlay) {
    timeline.Play();
  } else if (action == kMessagePause) {
    timeline.Pause();
  } else if (action == kMessagePaint) {
    FlushPixelBuffer();
  } else {
    for (const auto& handler : handlers) {
      if (handler->HandleMessage(action, data)) return true;
    }
    return false;
  }
  return true;
}

void VantleInstance::Load(const pp::VarDictionary& data) {
  if (!data.HasKey("fileName")) {
    PostCommandComplete(kMessageLoad, Result(parameterError, kErrorLoadWithNoFile), nullptr);
    return;
  }
  timeline.Load(data.Get("fileName").AsString());
}

void VantleInstance::Seek(const pp::VarDictionary& data) {
  if (!data.HasKey("time")) {
    PostError(parameterError, kErrorSeekWithNoTime);
    return;
  }
  const Result result = timeline.Seek(data.Get("time").AsDouble());
  if (result.code != none) PostError(static_cast<ErrorCode>(result.code), result.details);
}

void VantleInstance::GrabFrame(const pp::VarDictionary& data) {
  const std::string missing = EnsureKeys(data, "width", "height");
  if (!missing.empty()) {
    PostCommandComplete(kMessageGrabFrame,
                        Result(parameterError, kErrorGrabFrameMissingParam + missing), nullptr);
    return;
  }
  // Negative sizes count as 0; sizes from the page are bounded before any
  // memory is taken for them.
  const int32_t width = std::max(data.Get("width").AsInt(), 0);
  const int32_t height = std::max(data.Get("height").AsInt(), 0);
  if (width > kMaxGrabSide || height > kMaxGrabSide) {
    PostCommandComplete(kMessageGrabFrame, Result(parameterError, kErrorGrabFrameTooLarge),
                        nullptr);
    return;
  }
  timeline.GrabFrame(width, height, this);
}

void VantleInstance::CreateGif(const pp::VarDictionary& data) {
  PostMessage(pp::Var(kCreateGifMarker));
  const auto refuse = [this](const Result& result) {
    PostCommandComplete(kMessageGifCreation, result, nullptr);
    PostMessage(pp::Var(result.details));
  };
  const std::string missing =
      EnsureKeys(data, "width", "height", "fps", "inputFilePath", "outputFilePath");
  if (!missing.empty()) {
    refuse(Result(parameterError, kErrorCreateGifMissingParam + missing));
    return;
  }
  GifCreatorThread::Params params;
  params.width = data.Get("width").AsInt();
  params.height = data.Get("height").AsInt();
  params.fps = data.Get("fps").AsInt();
  params.inputFilePath = data.Get("inputFilePath").AsString();
  params.outputFilePath = kPersistentPrefix + data.Get("outputFilePath").AsString();
  const Result checked = GifCreatorThread::Check(params);
  if (checked.code != none) {
    refuse(checked);
    return;
  }
  // The stretch and the frame picking follow the recording in the player.
  const MediaInfo playing = timeline.media_info();
  params.startTime = data.HasKey("startMs") ? data.Get("startMs").AsInt() * 0.001 : 0.0;
  params.endTime = data.HasKey("endMs") ? data.Get("endMs").AsInt() * 0.001 : playing.duration;
  params.sourceFps = playing.fps;
  params.sourceDuration = playing.duration;
  params.sourceWidth = playing.width;
  params.sourceHeight = playing.height;
  gifCreator->Create(params);
}

void VantleInstance::ReceiveFrame(Bitmap32& frame) {
  Bitmap32 rgba = ImageUtils::BGRAToRGBA(frame);
  const uint64_t bytes = uint64_t{4} * static_cast<uint64_t>(rgba.width()) * rgba.height();
  pp::VarArrayBuffer buffer(static_cast<uint32_t>(bytes));
  void* mapped = bytes ? buffer.Map() : nullptr;
  if (bytes && (!rgba.pixels() || !mapped)) {
    buffer.Unmap();
    PostCommandComplete(kMessageGrabFrame, Result(unknownError, kErrorGrabFrameMemory), nullptr);
    return;
  }
  if (bytes) std::memcpy(mapped, rgba.pixels(), bytes);  // owned rows are 4 x width, no gaps
  buffer.Unmap();
  pp::VarDictionary data;
  data.Set("frameData", buffer);
  PostCommandComplete(kMessageGrabFrame, Result(), &data);
}

void VantleInstance::MediaLoaded(const MediaInfo& info) {
  pp::VarDictionary data;
  data.Set("duration", pp::Var(info.duration));
  if (info.width != 0 && info.height != 0) {
    data.Set("width", pp::Var(info.width));
    data.Set("height", pp::Var(info.height));
    data.Set("fps", pp::Var(info.fps));
  }
  // The first frame of the new recording is shown without waiting for a
  // paint; the repaint reaches the main loop before the reply.
  pp::MessageLoop::GetForMainThread().PostWork(factory.NewCallback(&VantleInstance::Repaint));
  PostCommandComplete(kMessageLoad, Result(), &data);
}

void VantleInstance::MediaLoadError(Result result) {
  PostCommandComplete(kMessageLoad, result, nullptr);
}

void VantleInstance::PositionUpdated(double position) {
  pp::VarDictionary data;
  data.Set("position", pp::Var(position));
  PostEvent("positionUpdated", &data);
}

void VantleInstance::Ended() { PostEvent("ended", nullptr); }

void VantleInstance::DidChangeView(const pp::View& view) {
  const pp::Rect rect = view.GetRect();
  viewSize = pp::Size(std::max(rect.width(), 0), std::max(rect.height(), 0));
  graphics.reset();
  CreateContext();
  FlushPixelBuffer();
}

void VantleInstance::CreateContext() {
  graphics = std::make_unique<pp::Graphics2D>(this, viewSize, false);
  if (!BindGraphics(*graphics)) PostError(ppapiError, kErrorBindGraphics);
}

void VantleInstance::FlushPixelBuffer() {
  if (!graphics) return;
  if (flushPending) {
    repaintPending = true;
    return;
  }
  flushPending = true;
  pp::ImageData image(this, PP_IMAGEDATAFORMAT_BGRA_PREMUL, graphics->size(), false);
  {
    Bitmap32 picture(image);
    // Until a frame has been decoded the area is cleared, never left with
    // what the image's memory held.
    if (!timeline.Draw(picture)) FillZero(picture);
  }
  graphics->PaintImageData(image, pp::Point(0, 0));
  // A flush refused at once (a context that could not be made, or one still
  // busy) never completes: painting must not wait for it.
  if (graphics->Flush(factory.NewCallback(&VantleInstance::FlushCallback)) !=
      PP_OK_COMPLETIONPENDING) {
    flushPending = false;
  }
}

void VantleInstance::FlushCallback(int32_t) {
  flushPending = false;
  if (repaintPending) {
    repaintPending = false;
    FlushPixelBuffer();
  }
}

void VantleInstance::Repaint(int32_t) { FlushPixelBuffer(); }
