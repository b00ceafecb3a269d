// play_bench: the player's speed on one recording, in-process, through the
// playback thread's synchronous path (its thread is not started): every frame
// decoded in order, then random seeks (fixed seed) each followed by a draw, a
// frame grab as the page receives it, and the whole sound stream decoded and
// resampled to 44100 Hz stereo. Prints one JSON line:
//   {"frames", "decode_fps", "seek_ms_median", "seek_ms_p95", "grab_ms",
//    "sound_x_realtime"}
// or, with --load-only, only the load: {"frames", "duration", "load_ms"}.
//
//   play_bench FILE.avi [--seeks N] [--grab WxH] [--load-only]
//
// load_ms is the time of the load as "load" does it: opening the file and
// reading its streams' frame tables (from the index of a finished recording,
// by walking the chunks of one whose session never ended), and the sound
// set-up.
// decode_fps counts the playback thread's work per frame: the decode and the
// hand-over of the picture to painting. A seek is the decode from the frame
// held or from the keyframe before the target, and a draw of the frame into a
// picture of the --grab size (default: the recording's own size), as a paint
// after a seek does. grab_ms adds the page's conversion to R, G, B, A and the
// copy into an array buffer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_help.h"
#include "module/bitmap_32.h"
#include "module/image_utils.h"
#include "nacl_io/nacl_io.h"
#include "player/playback_thread.h"
#include "pp_stub/browser.h"
#include "ppapi/cpp/var_array_buffer.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char kUsage[] = "usage: play_bench FILE.avi [--seeks N] [--grab WxH] [--load-only]\n";

const char kHelp[] =
    "usage: play_bench FILE.avi [--seeks N] [--grab WxH] [--load-only]\n"
    "\n"
    "Plays a recording in process through the player's decoding path: every frame in\n"
    "order, then N random seeks (a fixed seed) each followed by a draw, frame grabs as\n"
    "the page receives them, and the whole sound stream decoded and resampled to\n"
    "44100 Hz stereo.\n"
    "  --seeks N     the number of random seeks (default 50)\n"
    "  --grab WxH    the size of the seeks' draws and of the grabs (default: the\n"
    "                recording's own size)\n"
    "  --load-only   only load the recording and print the second form of the line\n"
    "\n"
    "Output, one JSON line:\n"
    "  frames            video frames in the recording\n"
    "  decode_fps        frames per second of wall time decoding every frame in order\n"
    "                    (the decode and the hand-over of the picture to painting)\n"
    "  seek_ms_median    milliseconds per seek, median: the decode from the frame held\n"
    "                    or from the keyframe before the target, and a draw at the\n"
    "                    --grab size\n"
    "  seek_ms_p95       milliseconds per seek, 95th percentile\n"
    "  grab_ms           milliseconds per frame grab: a draw at the --grab size, the\n"
    "                    conversion to R, G, B, A and the copy into an array buffer\n"
    "  sound_x_realtime  seconds of sound decoded and resampled per second of wall\n"
    "                    time; 0 without a sound stream\n"
    "With --load-only:\n"
    "  frames            video frames in the recording\n"
    "  duration          the recording's duration as \"load\" reports it, seconds\n"
    "  load_ms           milliseconds of the load: opening the file, reading the\n"
    "                    streams' frame tables (from the index of a finished\n"
    "                    recording, by walking the chunks of an unfinished one) and\n"
    "                    the sound set-up\n";

struct Options {
  std::string file;
  int seeks = 50;
  int grab_width = 0, grab_height = 0;
  bool load_only = false;
};

bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seeks" && i + 1 < argc) {
      options->seeks = std::atoi(argv[++i]);
    } else if (arg == "--grab" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &options->grab_width, &options->grab_height) != 2)
        return false;
    } else if (arg == "--load-only") {
      options->load_only = true;
    } else if (arg.rfind("--", 0) != 0 && options->file.empty()) {
      options->file = arg;
    } else {
      return false;
    }
  }
  return !options->file.empty() && options->seeks >= 0 && options->grab_width >= 0 &&
         options->grab_height >= 0;
}

struct Info : MediaInfoReceiverInterface {
  void MediaInfoLoaded(const MediaInfo& loaded) override { info = loaded; }
  void MediaLoadError(Result) override {}
  MediaInfo info;
};

struct Sound : AudioSampleReceiverInterface {
  void ReceiveAudio(uint64_t, uint32_t size, const uint8_t*) override { bytes += size; }
  uint64_t bytes = 0;
};

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = static_cast<size_t>(fraction * double(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return PrintHelp(kHelp);
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The recording's folder plays the persistent file system.
  const std::filesystem::path path = std::filesystem::absolute(options.file);
  pp_stub::MainThreadScope main_thread;
  pp_stub::SetPersistentRoot(path.parent_path().string());
  if (nacl_io_stub_mount("", "/persistent", "html5fs", 0, "") != 0) {
    std::fprintf(stderr, "play_bench: cannot reach %s\n", path.parent_path().c_str());
    return 1;
  }
  PlaybackThread player;
  Info loaded;
  Result result;
  const Clock::time_point load_start = Clock::now();
  player.DoLoadEx(0, path.filename().string(), &loaded, result);
  const double load_ms = MillisecondsSince(load_start);
  if (result.code != none) {
    std::fprintf(stderr, "play_bench: %s\n", result.details);
    return 1;
  }
  const MediaInfo& info = loaded.info;
  const int frames = info.frameCount;
  if (options.load_only) {
    std::printf("{\"frames\": %d, \"duration\": %.3f, \"load_ms\": %.3f}\n", frames, info.duration,
                load_ms);
    pp_stub::SetPersistentRoot("");
    return 0;
  }

  // Every frame in order, each handed to painting.
  const Clock::time_point decode_start = Clock::now();
  for (int k = 0; k < frames; ++k) player.ShowFrameSync(k);
  const double decode_ms = MillisecondsSince(decode_start);

  const pp::Size grab_size = options.grab_width && options.grab_height
                                 ? pp::Size(options.grab_width, options.grab_height)
                                 : pp::Size(info.width, info.height);
  Bitmap32 target(grab_size);
  std::mt19937 random(20240611);
  std::vector<double> seeks;
  for (int n = 0; frames > 0 && n < options.seeks; ++n) {
    const int k = static_cast<int>(random() % static_cast<unsigned>(frames));
    const Clock::time_point start = Clock::now();
    player.ShowFrameSync(k);
    player.Draw(target);
    seeks.push_back(MillisecondsSince(start));
  }

  const int grabs = 10;
  const Clock::time_point grab_start = Clock::now();
  for (int n = 0; n < grabs; ++n) {
    Bitmap32 frame(grab_size);
    player.Draw(frame);
    Bitmap32 rgba = ImageUtils::BGRAToRGBA(frame);
    const uint32_t bytes = 4u * static_cast<uint32_t>(rgba.width()) * rgba.height();
    pp::VarArrayBuffer buffer(bytes);
    if (bytes && rgba.pixels()) std::memcpy(buffer.Map(), rgba.pixels(), bytes);
    buffer.Unmap();
  }
  const double grab_ms = MillisecondsSince(grab_start) / grabs;

  // The whole sound stream, as the clock asks for it: 17648 bytes a chunk.
  Sound sound;
  const uint64_t end = static_cast<uint64_t>(info.duration * 176400.0);
  const Clock::time_point sound_start = Clock::now();
  while (sound.bytes < end) {
    const uint64_t before = sound.bytes;
    player.DoRequestAudio(0, sound.bytes, 17648, &sound);
    if (sound.bytes == before) break;  // no sound stream
  }
  const double sound_ms = MillisecondsSince(sound_start);
  const double sound_seconds = double(sound.bytes) / 176400.0;

  std::printf(
      "{\"frames\": %d, \"decode_fps\": %.2f, \"seek_ms_median\": %.3f, \"seek_ms_p95\": %.3f, "
      "\"grab_ms\": %.3f, \"sound_x_realtime\": %.1f}\n",
      frames, decode_ms > 0 ? frames * 1000.0 / decode_ms : 0.0, Percentile(seeks, 0.5),
      Percentile(seeks, 0.95), grab_ms,
      sound_ms > 0 && sound.bytes ? sound_seconds * 1000.0 / sound_ms : 0.0);
  pp_stub::SetPersistentRoot("");
  return 0;
}
