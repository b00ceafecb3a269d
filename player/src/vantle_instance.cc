/*
 * Receives the page's messages on the main thread and turns them into work for the media timeline,
 * the encoder, the GIF thread and the paint path, answering with a command-complete, error or
 * event message. The "init" message mounts the persistent store and starts the encoding and GIF
 * threads. Load, Play and GrabFrame are refused while the timeline's playback thread is not
 * running, and a load or GIF export is refused without the store or the GIF thread. Timeline
 * listener calls (loaded media, position, end, grabbed frames) come back here and become messages.
 * Painting keeps at most one flush on its way and folds paints asked for meanwhile into one
 * repaint.
 */
#include "player/vantle_instance.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "bitmap_fill.h"
#include "gif_creator_thread.h"
#include "module/image_utils.h"
#include "module/messages.h"
#include "module/page_values.h"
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
const char kErrorGrabFrameTooSmall[] = "grabFrame width and height must be at least 1";
const char kErrorGrabFrameMemory[] = "grabFrame could not allocate the frame";
const char kErrorBindGraphics[] = "Failed to bind graphics context";
const char kErrorVideoThread[] = "Failed to start video thread";
const char kErrorGifThread[] = "Failed to start GIF thread";
const char kErrorCreateGifMissingParam[] = "CreateGif missing param: ";
const char kCreateGifMarker[] = "VantleInstance::CreateGif()";
// Commands whose thread or store is not there: the action's name comes first.
const char kBeforeInit[] = " sent before init: ";
const char kAfterFailedInit[] = " sent after a failed init: ";
const char kStoreNotMounted[] = "the persistent store is not mounted";
const char kGifThreadNotRunning[] = "the GIF thread is not running";
// Starts with a space because it is appended straight after the action's name, giving that name
// followed by " refused: ...".
const char kPlaybackThreadNotRunning[] = " refused: the playback thread could not be started";

// A "createGif" request's values, checked by type and range.
Result ReadGifParams(const pp::VarDictionary& data, GifCreatorThread::Params* params) {
  // Non-empty when any of the five required keys is absent; its text is appended to the reply's
  // error.
  const std::string missing =
      EnsureKeys(data, "width", "height", "fps", "inputFilePath", "outputFilePath");
  if (!missing.empty()) return Result(parameterError, kErrorCreateGifMissingParam + missing);
  // Labels each value in the read errors: the message's action name, a space, then the key, such
  // as "fps".
  const auto what = [](const char* key) { return std::string(kMessageGifCreation) + " " + key; };
  // Read in this order; the first failing read's Result is returned and the later keys are not
  // read.
  const std::pair<const char*, int32_t*> integers[] = {
      {"width", &params->width}, {"height", &params->height}, {"fps", &params->fps}};
  for (const auto& [key, value] : integers) {
    const Result read = ReadInteger(data.Get(key), what(key), value);
    if (read.code != none) return read;
  }
  const std::pair<const char*, std::string*> strings[] = {
      {"inputFilePath", &params->inputFilePath}, {"outputFilePath", &params->outputFilePath}};
  for (const auto& [key, value] : strings) {
    const Result read = ReadString(data.Get(key), what(key), value);
    if (read.code != none) return read;
  }
  // The stretch's ends are optional.
  if (data.HasKey("startMs")) {
    const Result read = ReadInteger(data.Get("startMs"), what("startMs"), &params->startMs);
    if (read.code != none) return read;
  }
  if (data.HasKey("endMs")) {
    // Read into a local first, so params->endMs changes only once the read has succeeded.
    int32_t endMs = 0;
    const Result read = ReadInteger(data.Get("endMs"), what("endMs"), &endMs);
    if (read.code != none) return read;
    params->endMs = endMs;
  }
  // The values that passed the type checks still go through GifCreatorThread::Check, whose Result
  // is this function's.
  return GifCreatorThread::Check(params);
}

}  // namespace

VantleInstance::VantleInstance(PP_Instance instance)
    : BaseInstance(instance),
      factory(this),
      timeline(this, audioDevice),
      gifCreator(std::make_unique<GifCreatorThread>()) {
  // Asked in turn by HandleMessage for any action its own branches do not take.
  handlers.push_back(std::make_shared<EncodingMessageHandler>(mediaEncoder));
}

VantleInstance::~VantleInstance() {
  // The sound output is stopped and its observer cleared before any member is destroyed, so the
  // device has no observer to call during teardown.
  audioDevice.Stop();
  audioDevice.SetObserver(nullptr);
  graphics.reset();
  handlers.clear();
}

// Every embed is accepted here; the real setup waits for the page's "init" message, handled by the
// overload below.
bool VantleInstance::Init(uint32_t, const char*[], const char*[]) { return true; }

Result VantleInstance::Init() {
  VANTLE_CHECK_THREAD(main_thread_);
  // Set before any step can fail, so NotStarted can tell a command sent "before init" from one
  // sent "after a failed init".
  initSent = true;
  const Result mounted = BaseInstance::Init();
  if (mounted.code != none) return mounted;
  // Only set once the mount succeeded; Load refuses without it.
  storeMounted = true;
  // A second "init" ends here: the thread runs already.
  if (!mediaEncoder.StartThread()) return Result(ppapiError, kErrorVideoThread);
  if (!gifCreator->Start()) return Result(ppapiError, kErrorGifThread);
  // Only set when the thread started; CreateGif refuses otherwise instead of queueing.
  gifThreadRunning = true;
  audioDevice.Init();  // without sound output there is simply no sound
  return Result();
}

// Returns false only when neither a branch here nor any handler takes the action; the first
// handler that accepts ends the search.
bool VantleInstance::HandleMessage(const std::string& action, const pp::VarDictionary& data) {
  VANTLE_CHECK_THREAD(main_thread_);
  if (action == kMessageSeek) {
    Seek(data);
  } else if (action == kMessageGrabFrame) {
    GrabFrame(data);
  } else if (action == kMessageGifCreation) {
    CreateGif(data);
  } else if (action == kMessageInit) {
    // Init's Result is the reply to "init" itself.
    PostCommandComplete(action, Init(), nullptr);
  } else if (action == kMessageLoad) {
    Load(data);
  } else if (action == kMessagePlay) {
    Play();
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

// For example, a load before any "init" gets the load action's name, then " sent before init: the
// persistent store is not mounted".
Result VantleInstance::NotStarted(const char* action, const char* what) const {
  return Result(ppapiError, action + std::string(initSent ? kAfterFailedInit : kBeforeInit) + what);
}

void VantleInstance::Load(const pp::VarDictionary& data) {
  if (!data.HasKey("fileName")) {
    PostCommandComplete(kMessageLoad, Result(parameterError, kErrorLoadWithNoFile), nullptr);
    return;
  }
  std::string name;
  // A fileName of the wrong type makes ReadString's error the reply; each check below runs only
  // while no error is set, so the first one wins.
  Result result = ReadString(data.Get("fileName"), "load fileName", &name);
  // Without the store no file can be found; without the playback thread the
  // load would never be answered.
  if (result.code == none && !storeMounted) result = NotStarted(kMessageLoad, kStoreNotMounted);
  if (result.code == none && !timeline.running()) {
    result = Result(ppapiError, kMessageLoad + std::string(kPlaybackThreadNotRunning));
  }
  if (result.code != none) {
    PostCommandComplete(kMessageLoad, result, nullptr);
    return;
  }
  // Answered later, through MediaLoaded or MediaLoadError.
  timeline.Load(name);
}

void VantleInstance::Play() {
  // Without the playback thread no sound would ever come, and the sound
  // output's fills would wait for it in vain.
  if (!timeline.running()) {
    PostError(ppapiError, kMessagePlay + std::string(kPlaybackThreadNotRunning));
    return;
  }
  timeline.Play();
}

void VantleInstance::Seek(const pp::VarDictionary& data) {
  if (!data.HasKey("time")) {
    PostError(parameterError, kErrorSeekWithNoTime);
    return;
  }
  double time = 0;
  Result result = ReadNumber(data.Get("time"), "seek time", &time);
  // A negative time is refused by timeline.Seek; seek failures go out as errors, not as a command
  // reply.
  if (result.code == none) result = timeline.Seek(time);
  if (result.code != none) PostError(static_cast<ErrorCode>(result.code), result.details);
}

void VantleInstance::GrabFrame(const pp::VarDictionary& data) {
  const std::string missing = EnsureKeys(data, "width", "height");
  Result result;
  if (!missing.empty()) result = Result(parameterError, kErrorGrabFrameMissingParam + missing);
  int32_t width = 0, height = 0;
  if (result.code == none) result = ReadInteger(data.Get("width"), "grabFrame width", &width);
  if (result.code == none) result = ReadInteger(data.Get("height"), "grabFrame height", &height);
  // Sizes from the page are bounded before any memory is taken for them.
  if (result.code == none && (width < 1 || height < 1)) {
    result = Result(parameterError, kErrorGrabFrameTooSmall);
  }
  if (result.code == none && (width > kMaxGrabSide || height > kMaxGrabSide)) {
    result = Result(parameterError, kErrorGrabFrameTooLarge);
  }
  if (result.code == none && !timeline.running()) {
    result = Result(ppapiError, kMessageGrabFrame + std::string(kPlaybackThreadNotRunning));
  }
  if (result.code != none) {
    PostCommandComplete(kMessageGrabFrame, result, nullptr);
    return;
  }
  // This instance is the frame callback; the picture arrives in ReceiveFrame.
  timeline.GrabFrame(width, height, this);
}

void VantleInstance::CreateGif(const pp::VarDictionary& data) {
  // The marker goes out for every request, before its values are checked.
  PostMessage(pp::Var(kCreateGifMarker));
  GifCreatorThread::Params params;
  Result result = ReadGifParams(data, &params);
  // Queued for a thread that is not running, the export would run only when
  // a later "init" started the thread, or never.
  if (result.code == none && !gifThreadRunning) {
    result = NotStarted(kMessageGifCreation, kGifThreadNotRunning);
  }
  if (result.code != none) {
    PostCommandComplete(kMessageGifCreation, result, nullptr);
    // On failure the details are posted a second time, as a plain message after the reply.
    PostMessage(pp::Var(result.details));
    return;
  }
  gifCreator->Create(params);
}

void VantleInstance::ReceiveFrame(Bitmap32& frame) {
  Bitmap32 rgba = ImageUtils::BGRAToRGBA(frame);
  // Four bytes per pixel, multiplied in 64 bits: 1920 x 1080 gives 8294400 bytes.
  const uint64_t bytes = uint64_t{4} * static_cast<uint64_t>(rgba.width()) * rgba.height();
  pp::VarArrayBuffer buffer(static_cast<uint32_t>(bytes));
  // An empty frame maps nothing and is answered with an empty buffer.
  void* mapped = bytes ? buffer.Map() : nullptr;
  // A frame without pixels or a buffer that could not be mapped is answered with the memory error
  // instead of a copy.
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
  // Width, height and fps are sent only for a recording with a picture; a sound-only load reports
  // its duration alone.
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
  VANTLE_CHECK_THREAD(main_thread_);
  pp::VarDictionary data;
  data.Set("position", pp::Var(position));
  PostEvent("positionUpdated", &data);
}

void VantleInstance::Ended() {
  VANTLE_CHECK_THREAD(main_thread_);
  PostEvent("ended", nullptr);
}

void VantleInstance::DidChangeView(const pp::View& view) {
  VANTLE_CHECK_THREAD(main_thread_);
  const pp::Rect rect = view.GetRect();
  // Negative view sides are clamped to zero.
  viewSize = pp::Size(std::max(rect.width(), 0), std::max(rect.height(), 0));
  // The old context is dropped, one is made at the new size and painted at once.
  graphics.reset();
  CreateContext();
  FlushPixelBuffer();
}

void VantleInstance::CreateContext() {
  graphics = std::make_unique<pp::Graphics2D>(this, viewSize, false);
  // A failed bind is reported but the context is kept; later flushes on it are handled by
  // FlushPixelBuffer's refusal path.
  if (!BindGraphics(*graphics)) PostError(ppapiError, kErrorBindGraphics);
}

void VantleInstance::FlushPixelBuffer() {
  VANTLE_CHECK_THREAD(main_thread_);
  if (!graphics) return;
  // While a flush is on its way, paints fold into one flag: ten paints during one flush give a
  // single repaint.
  if (flushPending) {
    repaintPending = true;
    return;
  }
  flushPending = true;
  pp::ImageData image(this, PP_IMAGEDATAFORMAT_BGRA_PREMUL, graphics->size(), false);
  {
    // The bitmap view of the image lives only in this block, ending before the image is handed to
    // the context.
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
  VANTLE_CHECK_THREAD(main_thread_);
  // The pending flag is cleared before repainting, so the repaint's own flush can start.
  flushPending = false;
  if (repaintPending) {
    repaintPending = false;
    FlushPixelBuffer();
  }
}

// Has the callback signature PostWork needs, for the repaint after a load.
void VantleInstance::Repaint(int32_t) { FlushPixelBuffer(); }
