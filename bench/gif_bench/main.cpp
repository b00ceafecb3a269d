// Feeds raw 32-bit frames (width x height x 4 bytes each: blue, green, red,
// alpha; back to back) to the GIF writer and prints one JSON line with the
// frame count, the writer's time per frame and the size of the file.
//
//   gif_bench --width W --height H --fps F [--dither] [--no-delta] FRAMES.bgra OUT.gif
//
// Dithering is off unless asked for, as in the module's GIF export. The time
// covers WriteFrame and Finalize only, not reading the input.

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GIFMaker/Writer.h"
#include "bench_help.h"

namespace {

// A width, height or fps of zero means the option was not given, and ParseArguments rejects it.
struct Arguments {
  int width = 0;
  int height = 0;
  double fps = 0;
  bool dither = false;
  bool delta = true;
  std::string frames;
  std::string output;
};

const char kHelp[] =
    "usage: gif_bench --width W --height H --fps F [--dither] [--no-delta] FRAMES.bgra OUT.gif\n"
    "\n"
    "Feeds raw 32-bit frames (W x H x 4 bytes each: blue, green, red, alpha; back to\n"
    "back in FRAMES.bgra) to the GIF writer and writes OUT.gif at F frames per second.\n"
    "  --dither     Floyd-Steinberg dithering (off by default, as in the module's export)\n"
    "  --no-delta   store every frame whole, not only its changed rectangle\n"
    "\n"
    "Output, one JSON line:\n"
    "  frames        frames written\n"
    "  ms_per_frame  milliseconds of the writer's work per frame (writing the frames\n"
    "                and finalising the file; reading the input not counted)\n"
    "  bytes         size of OUT.gif in bytes\n";

int Usage(const char* message) {
  std::fprintf(
      stderr,
      "gif_bench: %s\nusage: gif_bench --width W --height H --fps F [--dither] [--no-delta] "
      "FRAMES.bgra OUT.gif\n",
      message);
  return 2;
}

bool ParseInt(const char* text, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // end == text rejects an empty or non-numeric value, and *end rejects trailing text; values
  // outside 1 to 65535 are refused.
  if (end == text || *end || v < 1 || v > 65535) return false;
  value = int(v);
  return true;
}

bool ParseArguments(int argc, char** argv, Arguments& args) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // An option that needs a value but comes last falls through to the unknown-option branch and
    // is rejected.
    const bool hasValue = i + 1 < argc;
    if (option == "--width" && hasValue) {
      if (!ParseInt(argv[++i], args.width)) return false;
    } else if (option == "--height" && hasValue) {
      if (!ParseInt(argv[++i], args.height)) return false;
    } else if (option == "--fps" && hasValue) {
      char* end = nullptr;
      args.fps = std::strtod(argv[++i], &end);
      // !(fps > 0) also rejects NaN, and it rejects an empty value, which parses as 0 with nothing
      // left over.
      if (*end || !(args.fps > 0)) return false;
    } else if (option == "--dither") {
      args.dither = true;
    } else if (option == "--no-delta") {
      args.delta = false;
    } else if (option.rfind("--", 0) == 0) {
      return false;
    } else {
      files.push_back(option);
    }
  }
  // Exactly two files are required: the frames first, then the GIF.
  if (files.size() != 2 || !args.width || !args.height || !args.fps) return false;
  args.frames = files[0];
  args.output = files[1];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return PrintHelp(kHelp);
  Arguments args;
  if (!ParseArguments(argc, argv, args)) return Usage("bad arguments");
  FILE* input = std::fopen(args.frames.c_str(), "rb");
  if (!input) return Usage("cannot open the frames file");

  const size_t frameBytes = size_t(args.width) * size_t(args.height) * 4;
  std::vector<unsigned char> frame(frameBytes);
  using Clock = std::chrono::steady_clock;
  Clock::duration writing{};
  int frames = 0;
  bool ok = true;
  {
    // The writer lives in this block, so it is destroyed before the input is closed and before the
    // output's size is read.
    GIFMaker::Writer writer(args.output.c_str(), args.width, args.height, 4, args.fps);
    writer.SetUseDithering(args.dither);
    writer.SetUseDeltaFrames(args.delta);
    // Stops at the first failed frame or when less than a whole frame remains; a trailing partial
    // frame is ignored.
    while (ok && std::fread(frame.data(), 1, frameBytes, input) == frameBytes) {
      const Clock::time_point start = Clock::now();
      // The row stride is width × 4 because the input frames are packed with no row padding.
      ok = writer.WriteFrame(frame.data(), args.width * 4);
      writing += Clock::now() - start;
      // Counts only the frames the writer accepted, so the failure message reports how many got
      // through.
      frames += ok;
    }
    const Clock::time_point start = Clock::now();
    writer.Finalize();
    writing += Clock::now() - start;
    // Errors still pending after Finalize show up only through WasError.
    ok = ok && !writer.WasError();
  }
  std::fclose(input);
  if (!ok) {
    std::fprintf(stderr, "gif_bench: writing %s failed after %d frames\n", args.output.c_str(),
                 frames);
    return 1;
  }

  // info starts zeroed, so bytes prints 0 if stat fails.
  struct stat info {};
  stat(args.output.c_str(), &info);
  const double ms = std::chrono::duration<double, std::milli>(writing).count();
  // The time per accepted frame, with Finalize included in the total; 0 when no frame was written.
  std::printf("{\"frames\": %d, \"ms_per_frame\": %.3f, \"bytes\": %lld}\n", frames,
              frames ? ms / frames : 0.0, static_cast<long long>(info.st_size));
  return 0;
}
