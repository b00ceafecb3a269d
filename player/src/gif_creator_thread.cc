#include "gif_creator_thread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "GIFMaker/Writer.h"
#include "background_frame_writer.h"
#include "bitmap_fill.h"
#include "frame_at.h"
#include "module/base_instance.h"
#include "module/messages.h"
#include "module/persistent_store.h"
#include "ppapi/cpp/var_dictionary.h"

namespace {

// Frames are stored B, G, R, A.
constexpr int kBytesPerPixel = 4;
// Texts are formatted into a buffer of this size; the Result keeps 255
// characters of them.
constexpr size_t kTextBytes = 899;

template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[kTextBytes];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Frame n of an export stands for the moment start + n / fps, each computed
// from n so that no error adds up along the stretch. The first, at the
// start, is always made; each later one while its moment lies before the
// end (one that misses the end by a rounding error only counts as reaching
// it).
double Moment(double start, int32_t fps, int64_t n) { return start + double(n) / double(fps); }

bool BeforeEnd(double start, double end, int32_t fps, int64_t n) {
  return Moment(start, fps, n) < end - Slack(end);
}

// Far more frames than any export that ends makes (a damaged recording may
// claim any length); an export counted so long runs until it is cancelled.
constexpr double kEndlessFrames = 1e15;

// How many frames an export of start to end makes: the first n past 0 whose
// moment is not before the end. Known before the first frame, so that its
// progress n / count stays below 1 until the export completes. The length
// in frames gives it but for roundings, which the steps after correct.
int64_t FrameCount(double start, double end, int32_t fps) {
  const double length = std::ceil((end - start) * double(fps));
  if (!(length < kEndlessFrames)) return int64_t(kEndlessFrames);
  int64_t n = length > 1 ? int64_t(length) : 1;
  while (n > 1 && !BeforeEnd(start, end, fps, n - 1)) --n;
  while (BeforeEnd(start, end, fps, n)) ++n;
  return n;
}

bool HasReservedChars(const std::string& path) {
  return path.find_first_of("<>:\"\\|?*") != std::string::npos;
}

Result Refusal(const std::string& text) { return Result(parameterError, text); }

// What a synchronous load reports of the recording it opened.
class OpenedRecording final : public MediaInfoReceiverInterface {
 public:
  void MediaInfoLoaded(const MediaInfo& loaded) override { info = loaded; }
  void MediaLoadError(Result) override {}

  MediaInfo info;
};

}  // namespace

Result GifCreatorThread::Check(Params* params) {
  // Texts name the output as replies do, with the store's prefix.
  const std::string output = StorePath(params->outputFilePath);
  if (HasReservedChars(params->outputFilePath)) {
    return Refusal("CreateGif outputFilePath has reserved chars: " + output);
  }
  if (params->fps < kMinFps || params->fps > kMaxFps) {
    return Refusal(
        Format("CreateGif fps must be between %d and %d: %d", kMinFps, kMaxFps, params->fps));
  }
  if (params->width < 1 || params->width > kMaxSide || params->height < 1 ||
      params->height > kMaxSide) {
    return Refusal(Format("CreateGif width and height must be between 1 and %d: %d x %d", kMaxSide,
                          params->width, params->height));
  }
  const StoreNameProblem inputProblem = ResolveStoreName(params->inputFilePath, &params->inputPath);
  if (inputProblem != StoreNameProblem::kNone) {
    return Refusal(std::string("CreateGif inputFilePath ") + StoreNameProblemText(inputProblem) +
                   ": " + StoreNameText(params->inputFilePath));
  }
  const StoreNameProblem outputProblem =
      ResolveStoreName(params->outputFilePath, &params->outputPath);
  if (outputProblem != StoreNameProblem::kNone) {
    return Refusal(std::string("CreateGif outputFilePath ") + StoreNameProblemText(outputProblem) +
                   ": " + output);
  }
  // Opening the output truncates it: it must not be the recording read.
  if (params->inputPath == params->outputPath) {
    return Refusal("CreateGif outputFilePath names the input file: " + output);
  }
  if (params->startMs < 0) {
    return Refusal(Format("CreateGif startMs must not be negative: %d", params->startMs));
  }
  if (params->endMs && *params->endMs <= params->startMs) {
    return Refusal(Format("CreateGif endMs must be greater than startMs: startMs %d, endMs %d",
                          params->startMs, *params->endMs));
  }
  return Result();
}

GifCreatorThread::GifCreatorThread()
    : pp::SimpleThread(pp::InstanceHandle(BaseInstance::s_instance_)), factory(this) {}

GifCreatorThread::~GifCreatorThread() {
  // The base joins too, but only after the factory and the private player
  // are gone; an export still running needs them.
  cancelled = true;
  factory.CancelAll();
  Join();
}

void GifCreatorThread::Create(const Params& params) {
  message_loop().PostWork(factory.NewCallback(&GifCreatorThread::DoCreate, params));
}

void GifCreatorThread::DoCreate(int32_t, Params params) {
  VANTLE_CHECK_THREAD(gifThread);
  if (cancelled) return;
  const Result result = Export(params);
  // The recording, its decoder's threads and the pictures it keeps are let
  // go before the page hears that the export ended.
  player.Close();
  // An export cut short by the instance's destruction has no one to tell.
  if (cancelled) return;
  Complete(params, result);
}

Result GifCreatorThread::Export(const Params& params) {
  OpenedRecording opened;
  Result loaded;
  const std::string input = StoreNameText(params.inputFilePath);
  player.LoadPathSync(params.inputPath, params.inputFilePath, &opened, loaded);
  if (loaded.code != none) {
    return Result(unknownError, Format("Failed to open %s for reading, error = %d / %s",
                                       input.c_str(), loaded.code, loaded.details));
  }

  const MediaInfo& info = opened.info;
  // A GIF of a recording of sound alone would show nothing: refused, as a
  // stretch past the end is, before anything is created.
  if (info.frameCount == 0) {
    return Refusal("CreateGif inputFilePath holds no pictures: " + input);
  }

  // The stretch lies within the recording; an end past it is taken as its
  // end, and the frames shown never pass its last picture (its sound may
  // last longer).
  Stretch stretch;
  stretch.start = params.startMs * 0.001;
  if (!(stretch.start < info.duration)) {
    return Refusal(Format("CreateGif startMs %d is at or past the end of %s (%g ms)",
                          params.startMs, input.c_str(), info.duration * 1000));
  }
  stretch.end = params.endMs ? std::min(*params.endMs * 0.001, info.duration) : info.duration;
  stretch.fps = info.fps;
  stretch.lastFrame = info.frameCount - 1;

  // The frames come first, so that nothing is created when they cannot be
  // made: two, one grabbed while the other is written. Until a frame has
  // been decoded they show opaque black.
  Bitmap32 frames[2] = {Bitmap32(pp::Size(params.width, params.height)),
                        Bitmap32(pp::Size(params.width, params.height))};
  for (Bitmap32& frame : frames) {
    if (!frame.pixels()) {
      return Result(unknownError,
                    Format("Failed to allocate a frame of %d x %d", params.width, params.height));
    }
    FillOpaqueBlack(frame);
  }

  const std::string output = StorePath(params.outputFilePath);
  const Result cannotCreate(unknownError, Format("Failed to open %s for writing", output.c_str()));
  // giflib creates the files it opens with mode 0600; made by the store
  // first, as recordings are, the GIF gets the mode the umask gives, and
  // giflib only empties it.
  if (!CreateStoreFile(params.outputPath)->is_open()) return cannotCreate;
  GIFMaker::Writer writer(StoreHostPath(params.outputPath).c_str(), params.width, params.height,
                          kBytesPerPixel, params.fps);
  if (writer.WasError()) return cannotCreate;
  writer.SetUseDithering(false);
  const Result written = WriteFrames(params, stretch, writer, frames);
  // The closing blocks go out here, and with them what giflib still
  // buffers: a full disk may show only now.
  writer.Finalize();
  if (written.code == none && writer.WasError()) {
    return Result(unknownError, Format("Failed to close %s", output.c_str()));
  }
  return written;
}

Result GifCreatorThread::WriteFrames(const Params& params, const Stretch& stretch,
                                     GIFMaker::Writer& writer, Bitmap32 (&frames)[2]) {
  const Result writeFailure(unknownError, Format("could not write frame to %s",
                                                 StorePath(params.outputFilePath).c_str()));
  BackgroundFrameWriter background(writer);
  const int64_t count = FrameCount(stretch.start, stretch.end, params.fps);
  for (int64_t n = 0; n < count && !cancelled; ++n) {
    pp::VarDictionary progress;
    progress.Set("progress", pp::Var(double(n) / double(count)));
    BaseInstance::PostEvent("createGifProgress", &progress);

    // The frames take turns; each shows the picture shown at its moment.
    Bitmap32& frame = frames[n % 2];
    Result unreadable;
    const int32_t picture = FrameAt(Moment(stretch.start, params.fps, n), stretch.fps);
    player.GrabResizedFrameSync(std::min(picture, stretch.lastFrame), frame, &unreadable);
    // A recording cut while it is read: the export ends with the frames
    // before the cut.
    if (unreadable.code != none) return unreadable;
    if (frame.width() != params.width) {
      return Result(unknownError, Format("wrong width grabbed %d", frame.width()));
    }
    if (frame.height() != params.height) {
      return Result(unknownError, Format("wrong height grabbed %d", frame.height()));
    }
    if (!background.Write(frame)) return writeFailure;
  }
  return background.Finish() || cancelled ? Result() : writeFailure;
}

void GifCreatorThread::Complete(const Params& params, const Result& result) {
  if (result.code != none) {
    BaseInstance::PostCommandComplete(kMessageGifCreation, result, nullptr);
    return;
  }
  pp::VarDictionary data;
  data.Set("gifFilePath", StorePath(params.outputFilePath));
  BaseInstance::PostCommandComplete(kMessageGifCreation, result, &data);
}
