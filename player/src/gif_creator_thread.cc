#include "gif_creator_thread.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "GIFMaker/Writer.h"
#include "background_frame_writer.h"
#include "bitmap_fill.h"
#include "module/base_instance.h"
#include "module/messages.h"
#include "module/persistent_store.h"
#include "nacl_io/host_path.h"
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

// Truncated toward zero and held within the int32 range (0 for NaN), so that
// far times and odd frame rates from a file stay defined.
int32_t TruncatedInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

bool HasReservedChars(const std::string& path) {
  return path.find_first_of("<>:\"\\|?*") != std::string::npos;
}

Result Refusal(const std::string& text) { return Result(parameterError, text); }

}  // namespace

Result GifCreatorThread::Check(const Params& params) {
  if (HasReservedChars(params.outputFilePath)) {
    return Refusal("CreateGif outputFilePath has reserved chars: " + params.outputFilePath);
  }
  if (params.fps < kMinFps || params.fps > kMaxFps) {
    return Refusal(
        Format("CreateGif fps must be between %d and %d: %d", kMinFps, kMaxFps, params.fps));
  }
  if (params.width < 1 || params.width > kMaxSide || params.height < 1 ||
      params.height > kMaxSide) {
    return Refusal(Format("CreateGif width and height must be between 1 and %d: %d x %d", kMaxSide,
                          params.width, params.height));
  }
  if (int64_t{params.width} * params.height > kMaxArea) {
    return Refusal(Format("CreateGif width x height must not exceed 16384 x 16384: %d x %d",
                          params.width, params.height));
  }
  std::string input, output;
  const StoreNameProblem inputProblem = ResolveStoreName(params.inputFilePath, &input);
  if (inputProblem != StoreNameProblem::kNone) {
    return Refusal(std::string("CreateGif inputFilePath ") + StoreNameProblemText(inputProblem) +
                   ": " + params.inputFilePath);
  }
  const std::string& outputPath = params.outputFilePath;
  const size_t prefix =
      outputPath.rfind(kPersistentPrefix, 0) == 0 ? sizeof kPersistentPrefix - 1 : 0;
  const StoreNameProblem outputProblem = ResolveStoreName(outputPath.substr(prefix), &output);
  if (outputProblem != StoreNameProblem::kNone) {
    return Refusal(std::string("CreateGif outputFilePath ") + StoreNameProblemText(outputProblem) +
                   ": " + params.outputFilePath);
  }
  // Opening the output truncates it: it must not be the recording read.
  if (input == output) {
    return Refusal("CreateGif outputFilePath names the input file: " + params.outputFilePath);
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
  if (cancelled) return;
  Result loaded;
  player.DoLoadEx(0, params.inputFilePath, nullptr, loaded);
  if (loaded.code != none) {
    return Complete(
        params,
        Result(unknownError, Format("Failed to open %s for reading, error = %d / %s",
                                    params.inputFilePath.c_str(), loaded.code, loaded.details)));
  }

  // The frames come first, so that nothing is created when they cannot be
  // made: two, one grabbed while the other is written. Until a frame has
  // been decoded they show opaque black.
  Bitmap32 frames[2] = {Bitmap32(pp::Size(params.width, params.height)),
                        Bitmap32(pp::Size(params.width, params.height))};
  for (Bitmap32& frame : frames) {
    if (!frame.pixels()) {
      return Complete(params, Result(unknownError, Format("Failed to allocate a frame of %d x %d",
                                                          params.width, params.height)));
    }
    FillOpaqueBlack(frame);
  }

  std::string failure;
  {
    GIFMaker::Writer writer(nacl_io_stub::HostPath(params.outputFilePath).c_str(), params.width,
                            params.height, kBytesPerPixel, params.fps);
    if (writer.WasError()) {
      failure = Format("Failed to open %s for writing", params.outputFilePath.c_str());
    } else {
      writer.SetUseDithering(false);
      failure = WriteFrames(params, writer, frames);
      // The closing blocks go out here, and with them what giflib still
      // buffers: a full disk may show only now.
      writer.Finalize();
      if (failure.empty() && writer.WasError()) {
        failure = Format("Failed to close %s", params.outputFilePath.c_str());
      }
    }
  }
  // An export cut short by the instance's destruction has no one to tell.
  if (cancelled) return;
  Complete(params, failure.empty() ? Result() : Result(unknownError, failure));
}

std::string GifCreatorThread::WriteFrames(const Params& params, GIFMaker::Writer& writer,
                                          Bitmap32 (&frames)[2]) {
  const std::string writeFailure =
      Format("could not write frame to %s", params.outputFilePath.c_str());
  BackgroundFrameWriter background(writer);
  const double step = 1.0 / params.fps;
  const int32_t total = TruncatedInt32((params.endTime - params.startTime) * params.fps);
  // The times are accumulated, not computed from n: the frames are those of
  // start, start + step, ... as long as the running sum stays below the end,
  // which may be one more than total.
  double t = params.startTime;
  for (int64_t n = 0; params.endTime > params.startTime; ++n) {
    if (cancelled) break;
    pp::VarDictionary progress;
    // A stretch shorter than one frame interval has total 0 and one frame.
    progress.Set("progress", pp::Var(total > 0 ? double(n) * (1.0 / double(total)) : 0.0));
    BaseInstance::PostEvent("createGifProgress", &progress);

    // The frames take turns. A grab draws nothing only from a recording
    // without pictures, whose frames all stay black.
    Bitmap32& frame = frames[n % 2];
    player.GrabResizedFrameSync(TruncatedInt32(t * params.sourceFps), frame);
    if (frame.width() != params.width) return Format("wrong width grabbed %d", frame.width());
    if (frame.height() != params.height) return Format("wrong height grabbed %d", frame.height());
    if (!background.Write(frame)) return writeFailure;
    t += step;
    if (t >= params.endTime) break;
  }
  return background.Finish() || cancelled ? std::string() : writeFailure;
}

void GifCreatorThread::Complete(const Params& params, const Result& result) {
  if (result.code != none) {
    BaseInstance::PostCommandComplete(kMessageGifCreation, result, nullptr);
    return;
  }
  pp::VarDictionary data;
  data.Set("gifFilePath", params.outputFilePath);
  BaseInstance::PostCommandComplete(kMessageGifCreation, result, &data);
}
