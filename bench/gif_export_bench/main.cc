// gif_export_bench: one "createGif" through the module's instance, in
// process, timed from the request to its completion: the recording is loaded
// into the player first, as a page that shows it would, then a stretch of it
// is exported. Prints one JSON line:
//   {"frames", "seconds", "fps", "bytes"}
// where frames counts the progress events (one per GIF frame).
//
// With --resources, a second line says what the process holds once the
// recording is loaded and once the export has completed, and at most:
//   {"threads_loaded", "threads_after_export", "heap_mb_loaded",
//    "heap_mb_after_export", "rss_mb_loaded", "rss_mb_after_export",
//    "rss_mb_peak"}
// (heap: the bytes the allocator has handed out and not had back).
//
// After the timed run, and outside the time, it can write the pictures the
// export fed to the GIF writer (--pictures, B, G, R, A, back to back), for
// gif_bench to take the same pictures; and, given the frames the recording
// was made of (--source, raw R, G, B, A at the recording's size), the source
// frame of each GIF frame scaled the same way (--reference, R, G, B, A), to
// measure the GIF against.
//
//   gif_export_bench --width W --height H --fps F [--start-ms S] [--end-ms E]
//                    [--pictures OUT.bgra] [--source FRAMES.rgba --reference OUT.rgba]
//                    [--resources] RECORDING.avi OUT.gif
//
// Both files lie in one folder, which plays the persistent file system.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_help.h"
#include "bench_page.h"
#include "holdings.h"
#include "module/bitmap_32.h"
#include "module/image_utils.h"
#include "player/playback_thread.h"
#include "player/vantle_instance.h"
#include "pp_stub/browser.h"
#include "ppapi/cpp/var_dictionary.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int width = 0, height = 0, fps = 0;
  int start_ms = 0, end_ms = -1;  // -1: the recording's end
  bool resources = false;
  std::string recording, gif, pictures, source, reference;
};

const char kUsage[] =
    "usage: gif_export_bench --width W --height H --fps F [--start-ms S] [--end-ms E]\n"
    "                        [--pictures OUT.bgra] [--source FRAMES.rgba --reference OUT.rgba]\n"
    "                        [--resources] RECORDING.avi OUT.gif\n";

const char kHelp[] =
    "usage: gif_export_bench --width W --height H --fps F [--start-ms S] [--end-ms E]\n"
    "                        [--pictures OUT.bgra] [--source FRAMES.rgba --reference OUT.rgba]\n"
    "                        [--resources] RECORDING.avi OUT.gif\n"
    "\n"
    "One \"createGif\" through the module's instance, in process: the recording is loaded\n"
    "into the player first, as a page that shows it would, then the stretch from S to E\n"
    "ms (default: from 0 to the recording's end) is exported at W x H and F frames per\n"
    "second. RECORDING.avi and OUT.gif must lie in one folder, which plays the\n"
    "persistent file system.\n"
    "  --pictures OUT.bgra   afterwards, outside the time: write the pictures the export\n"
    "                        fed to the GIF writer (B, G, R, A, back to back), for\n"
    "                        gif_bench to take the same pictures\n"
    "  --source FRAMES.rgba  the frames the recording was made of (R, G, B, A at its\n"
    "  --reference OUT.rgba  size): write the source frame of each GIF frame scaled as\n"
    "                        the player scales (R, G, B, A), to measure the GIF against\n"
    "  --resources           print a second line: what the process holds\n"
    "\n"
    "Output, one JSON line:\n"
    "  frames    GIF frames: the \"createGifProgress\" events of the export\n"
    "  seconds   wall-clock seconds from the \"createGif\" request to its completion\n"
    "  fps       frames / seconds: GIF frames per second\n"
    "  bytes     size of OUT.gif in bytes\n"
    "With --resources, a second JSON line: what the process holds once the recording\n"
    "is loaded (_loaded), once the export has completed (_after_export), and at most:\n"
    "  threads_loaded, threads_after_export    threads of the process\n"
    "  heap_mb_loaded, heap_mb_after_export    heap the allocator has handed out and\n"
    "                                          not had back, MB (2^20 bytes)\n"
    "  rss_mb_loaded, rss_mb_after_export      resident memory, MB (2^20 bytes)\n"
    "  rss_mb_peak                             the process's peak resident memory, MB\n";

bool Parse(int argc, char** argv, Options* options) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--width" && has_value) {
      options->width = std::atoi(argv[++i]);
    } else if (arg == "--height" && has_value) {
      options->height = std::atoi(argv[++i]);
    } else if (arg == "--fps" && has_value) {
      options->fps = std::atoi(argv[++i]);
    } else if (arg == "--start-ms" && has_value) {
      options->start_ms = std::atoi(argv[++i]);
    } else if (arg == "--end-ms" && has_value) {
      options->end_ms = std::atoi(argv[++i]);
    } else if (arg == "--pictures" && has_value) {
      options->pictures = argv[++i];
    } else if (arg == "--source" && has_value) {
      options->source = argv[++i];
    } else if (arg == "--reference" && has_value) {
      options->reference = argv[++i];
    } else if (arg == "--resources") {
      options->resources = true;
    } else if (arg.rfind("--", 0) == 0) {
      return false;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2 || options->width <= 0 || options->height <= 0 || options->fps <= 0 ||
      options->source.empty() != options->reference.empty())
    return false;
  options->recording = files[0];
  options->gif = files[1];
  return true;
}

// An hour: an export of a long recording at a large size takes minutes.
constexpr int kReplyTimeoutMs = 3600000;

pp::VarDictionary Action(BenchPage& page, VantleInstance& instance, const std::string& action,
                         const pp::VarDictionary& data) {
  instance.HandleMessage(action, data);
  return page.WaitFor(action + "Complete", kReplyTimeoutMs);
}

// The recording's frame each GIF frame shows: frame n stands for the moment
// start + n / fps, for every moment before the end (at most the
// recording's), and shows the picture shown then, at most the last one. A
// product that misses a whole number, or the end, by a rounding error only
// counts as reaching it, as in the export.
std::vector<int> PickedFrames(double start, double end, int fps, const MediaInfo& info) {
  auto slack = [](double value) { return 1e-12 * std::max(1.0, std::fabs(value)); };
  std::vector<int> frames;
  end = std::min(end, info.duration);
  for (int n = 0; start < end; ++n) {
    const double moment = start + double(n) / fps;
    if (n > 0 && !(moment < end - slack(end))) break;
    const double picture = std::floor(moment * info.fps + slack(moment * info.fps));
    frames.push_back(std::min(static_cast<int>(picture), info.frameCount - 1));
  }
  return frames;
}

struct Info : MediaInfoReceiverInterface {
  void MediaInfoLoaded(const MediaInfo& loaded) override { info = loaded; }
  void MediaLoadError(Result) override {}
  MediaInfo info;
};

// What the process holds.
bool WriteAll(FILE* file, const Bitmap32& picture) {
  const size_t bytes = size_t(4) * picture.width() * picture.height();
  return std::fwrite(picture.pixels(), 1, bytes, file) == bytes;
}

// The pictures the export grabbed, through a player of its own as the export
// has.
bool WritePictures(const Options& options, const std::string& name,
                   const std::vector<int>& frames) {
  PlaybackThread player;
  Result loaded;
  player.DoLoadEx(0, name, nullptr, loaded);
  FILE* out = std::fopen(options.pictures.c_str(), "wb");
  if (loaded.code != none || !out) {
    if (out) std::fclose(out);
    return false;
  }
  Bitmap32 picture(pp::Size(options.width, options.height));
  bool good = true;
  for (int k : frames) {
    player.GrabResizedFrameSync(k, picture);
    good = good && WriteAll(out, picture);
  }
  return std::fclose(out) == 0 && good;
}

// Source frame k of each GIF frame, scaled as the player scales.
bool WriteReference(const Options& options, const MediaInfo& info, const std::vector<int>& frames) {
  const int fd = open(options.source.c_str(), O_RDONLY);
  FILE* out = std::fopen(options.reference.c_str(), "wb");
  bool good = fd >= 0 && out;
  Bitmap32 source(pp::Size(info.width, info.height));
  Bitmap32 scaled(pp::Size(options.width, options.height));
  const size_t frame_bytes = size_t(4) * info.width * info.height;
  for (size_t n = 0; good && n < frames.size(); ++n) {
    good = pread(fd, source.pixels(), frame_bytes, off_t(frames[n]) * off_t(frame_bytes)) ==
           ssize_t(frame_bytes);
    ImageUtils::BilinearResize(source, scaled);
    good = good && WriteAll(out, scaled);
  }
  if (fd >= 0) close(fd);
  return (!out || std::fclose(out) == 0) && good;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return PrintHelp(kHelp);
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::filesystem::path recording = std::filesystem::absolute(options.recording);
  const std::filesystem::path gif = std::filesystem::absolute(options.gif);
  if (recording.parent_path() != gif.parent_path()) {
    std::fprintf(stderr, "gif_export_bench: the recording and the GIF must share a folder\n");
    return 2;
  }

  pp_stub::MainThreadScope main_thread;
  pp_stub::SetPersistentRoot(recording.parent_path().string());
  pp_stub::GetSwitches().no_audio = true;  // nothing plays
  BenchPage page;
  int status = 0;
  {
    VantleInstance instance(1);
    pp::VarDictionary load;
    load.Set("fileName", recording.filename().string());
    if (Action(page, instance, "init", pp::VarDictionary()).Get("errorCode").AsString() != "none" ||
        Action(page, instance, "load", load).Get("errorCode").AsString() != "none") {
      std::fprintf(stderr, "gif_export_bench: cannot start or load %s\n", recording.c_str());
      return 1;
    }
    // Once a grab has come back, the player has decoded its first frame.
    pp::VarDictionary grab;
    grab.Set("width", 1);
    grab.Set("height", 1);
    Action(page, instance, "grabFrame", grab);
    const Holdings loaded = MeasureHoldings();

    pp::VarDictionary request;
    request.Set("inputFilePath", recording.filename().string());
    request.Set("outputFilePath", gif.filename().string());
    request.Set("width", options.width);
    request.Set("height", options.height);
    request.Set("fps", options.fps);
    request.Set("startMs", options.start_ms);
    if (options.end_ms >= 0) request.Set("endMs", options.end_ms);
    const Clock::time_point start = Clock::now();
    const pp::VarDictionary reply = Action(page, instance, "createGif", request);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (reply.Get("errorCode").AsString() != "none") {
      std::fprintf(stderr, "gif_export_bench: createGif failed: %s\n",
                   reply.Get("errorDetails").AsString().c_str());
      return 1;
    }
    const int frames = page.Count("createGifProgress");
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(gif, error);
    std::printf("{\"frames\": %d, \"seconds\": %.3f, \"fps\": %.2f, \"bytes\": %llu}\n", frames,
                seconds, seconds > 0 ? frames / seconds : 0.0,
                static_cast<unsigned long long>(error ? 0 : bytes));
    if (options.resources) {
      const Holdings after = MeasureHoldings();
      std::printf(
          "{\"threads_loaded\": %d, \"threads_after_export\": %d, \"heap_mb_loaded\": %.1f, "
          "\"heap_mb_after_export\": %.1f, \"rss_mb_loaded\": %.1f, \"rss_mb_after_export\": "
          "%.1f, \"rss_mb_peak\": %.1f}\n",
          loaded.threads, after.threads, loaded.heap_mb, after.heap_mb, loaded.rss_mb, after.rss_mb,
          after.rss_peak_mb);
    }
    std::fflush(stdout);

    // The recording as the export's own player sees it.
    PlaybackThread player;
    Info described;
    Result opened;
    player.DoLoadEx(0, recording.filename().string(), &described, opened);
    const MediaInfo& info = described.info;

    const double end = options.end_ms >= 0 ? options.end_ms * 0.001 : info.duration;
    const std::vector<int> picked = PickedFrames(options.start_ms * 0.001, end, options.fps, info);
    if (!options.pictures.empty() &&
        !WritePictures(options, recording.filename().string(), picked)) {
      std::fprintf(stderr, "gif_export_bench: cannot write %s\n", options.pictures.c_str());
      status = 1;
    }
    if (!options.reference.empty() && !WriteReference(options, info, picked)) {
      std::fprintf(stderr, "gif_export_bench: cannot write %s from %s\n", options.reference.c_str(),
                   options.source.c_str());
      status = 1;
    }
  }
  pp_stub::SetPersistentRoot("");
  return status;
}
