// record_bench: feeds raw RGBA frames (and, with --audio, a 44.1 kHz stereo
// tone in 1024-frame hand-overs covering the same time) through the
// recorder's real path, the recording commands, MediaEncoder and the
// message-fed source, into an AVI file, and prints one JSON line:
//   {"frames", "seconds", "fps", "bytes", "thinned", "max_buffer_usage",
//    "audio_sent_s", "audio_kept_s"}
// The last two are the seconds of sound handed over and the seconds the
// file's sound stream holds when read back, so a recorder that drops sound
// shows it (kHelp below says what each field means).
// Frame k is stamped k * 1000 / F ms, with the fraction, as a page's clock
// stamps it; the recorder puts it in slot k. With --every N it is stamped
// k * N * 1000 / F ms, for slot k * N: a page that sends a picture in every
// N-th slot, the recorder filling the slots between. Without --pace frames go
// in as fast as the recorder takes them: the feeder waits while the picture
// queue is near its limit, so nothing is thinned. With --pace FPS they go in
// at that rate of wall time, as a page would send them. The pictures are
// read into array buffers before the clock starts, as a page has them ready.
// A line on standard error tells where the feeding thread's time went and
// the recorder's own peak memory.
//
// With --resources, a second line says what the process holds with the
// encoder started and no session yet, and once the session has ended:
//   {"threads_before", "threads_after", "heap_mb_before", "heap_mb_after",
//    "rss_mb_before", "rss_mb_after"}
// (heap: the bytes the allocator has handed out and not had back).
//
//   record_bench --width W --height H --fps F [--level L] [--pace FPS] [--every N]
//                [--audio] [--resources] FRAMES.rgba OUT.avi
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_help.h"
#include "bench_page.h"
#include "buffer_message_encoding_source.h"
#include "holdings.h"
#include "module/base_instance.h"
#include "pp_stub/browser.h"
#include "ppapi/cpp/var_array.h"
#include "ppapi/cpp/var_array_buffer.h"
#include "ppapi/cpp/var_dictionary.h"
#include "recorded_sound.h"
#include "recording/encoding_message_handler.h"
#include "recording/media_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Ten minutes for a reply: a long clip is coded before "endWrite" completes.
constexpr int kReplyTimeoutMs = 600000;

// The tone's frames per second, in and out of the recorder.
constexpr int kToneRate = 44100;

struct Options {
  int width = 0, height = 0, fps = 0, level = 2, every = 1;
  double pace = 0.0;
  bool audio = false;
  bool resources = false;
  std::string frames, output;
};

const char kUsage[] =
    "usage: record_bench --width W --height H --fps F [--level L] [--pace FPS] [--every N] "
    "[--audio] [--resources] FRAMES.rgba OUT.avi\n";

const char kHelp[] =
    "usage: record_bench --width W --height H --fps F [--level L] [--pace FPS] [--every N] "
    "[--audio] [--resources] FRAMES.rgba OUT.avi\n"
    "\n"
    "Records raw RGBA frames (W x H x 4 bytes each, back to back in FRAMES.rgba) through\n"
    "the recorder's real path (\"beginWrite\", \"receiveFrame\", \"endWrite\") into OUT.avi,\n"
    "frame k stamped k * 1000 / F ms. The frames are read into memory before the clock\n"
    "starts.\n"
    "  --level L     the codec's compression setting (default 2)\n"
    "  --pace FPS    hand the frames over at FPS frames per second of wall time, as a\n"
    "                page would; without it as fast as the recorder takes them\n"
    "  --every N     a picture in every N-th frame slot: frame k stamped\n"
    "                k * N * 1000 / F ms, the N - 1 slots after it left empty (default 1)\n"
    "  --audio       also hand over a 44100 Hz stereo tone as long as the pictures' slots,\n"
    "                in \"receiveAudioBuffer\" messages of 1024 frames\n"
    "  --resources   print a second line: what the process holds\n"
    "\n"
    "Output, one JSON line:\n"
    "  frames            frames handed over (the whole frames in FRAMES.rgba)\n"
    "  seconds           wall-clock seconds from the first frame handed over to the\n"
    "                    completion of \"endWrite\"\n"
    "  fps               frames / seconds: frames per second\n"
    "  bytes             size of OUT.avi in bytes\n"
    "  thinned           frames the recorder dropped from its full picture queue\n"
    "  max_buffer_usage  the picture queue's highest fill, as a share of its limit\n"
    "                    (0 to 1)\n"
    "  audio_sent_s      seconds of sound handed over in \"receiveAudioBuffer\"\n"
    "                    (44100 frames a second); 0 without --audio\n"
    "  audio_kept_s      seconds of sound that OUT.avi's sound stream holds, read back\n"
    "                    as a load reads it; 0 when it has none\n"
    "With --resources, a second JSON line: what the process holds with the encoder\n"
    "started and no session yet (_before), and once the session has ended (_after):\n"
    "  threads_before, threads_after    threads of the process\n"
    "  heap_mb_before, heap_mb_after    heap the allocator has handed out and not had\n"
    "                                   back, MB (2^20 bytes)\n"
    "  rss_mb_before, rss_mb_after      resident memory, MB (2^20 bytes)\n"
    "Standard error: where the feeding thread's time went (seconds waiting, making\n"
    "messages, handing them over), the seconds from \"endWrite\" to its completion,\n"
    "and the recorder's peak resident memory beyond the page's pictures (MB).\n";

bool ParseOptions(int argc, char** argv, Options* options) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](int* out) {
      if (i + 1 >= argc) return false;
      *out = std::atoi(argv[++i]);
      return true;
    };
    if (arg == "--width") {
      if (!value(&options->width)) return false;
    } else if (arg == "--height") {
      if (!value(&options->height)) return false;
    } else if (arg == "--fps") {
      if (!value(&options->fps)) return false;
    } else if (arg == "--level") {
      if (!value(&options->level)) return false;
    } else if (arg == "--every") {
      if (!value(&options->every)) return false;
    } else if (arg == "--pace") {
      if (i + 1 >= argc) return false;
      options->pace = std::atof(argv[++i]);
    } else if (arg == "--resources") {
      options->resources = true;
    } else if (arg == "--audio") {
      options->audio = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2 || options->width <= 0 || options->height <= 0 || options->fps <= 0 ||
      options->every <= 0)
    return false;
  options->frames = files[0];
  options->output = files[1];
  return true;
}

// The recorder as the module's instance holds it.
class BenchInstance : public BaseInstance {
 public:
  explicit BenchInstance(PP_Instance instance)
      : BaseInstance(instance), handler(new EncodingMessageHandler(encoder)) {}
  ~BenchInstance() override { handler.reset(); }

  MediaEncoder encoder;
  std::unique_ptr<EncodingMessageHandler> handler;
};

// A line of /proc/self/status in kilobytes ("VmRSS:" now, "VmHWM:" the peak).
long ResidentKilobytes(const char* key) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long kilobytes = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, key, std::strlen(key)) == 0)
      kilobytes = std::atol(line + std::strlen(key));
  }
  std::fclose(status);
  return kilobytes;
}

// One hand-over of the tone: 1024 stereo frames of 440 Hz at half scale.
pp::VarDictionary ToneBuffer(int64_t first_frame) {
  constexpr int kFrames = 1024;
  pp::VarArray channels;
  for (uint32_t c = 0; c < 2; ++c) {
    pp::VarArrayBuffer buffer(kFrames * 4);
    float* samples = static_cast<float*>(buffer.Map());
    for (int i = 0; i < kFrames; ++i)
      samples[i] = float(0.5 * std::sin(2 * M_PI * 440.0 * double(first_frame + i) / kToneRate));
    channels.Set(c, buffer);
  }
  pp::VarDictionary data;
  data.Set("channelData", channels);
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return PrintHelp(kHelp);
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const int fd = open(options.frames.c_str(), O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "record_bench: cannot open %s\n", options.frames.c_str());
    return 1;
  }
  const uint64_t frame_bytes = uint64_t(options.width) * uint64_t(options.height) * 4;
  const int64_t frame_count = int64_t(lseek(fd, 0, SEEK_END) / off_t(frame_bytes));
  const std::filesystem::path output = std::filesystem::absolute(options.output);

  // The page has its pictures ready, as jyv2_bench has its frames in memory:
  // reading and copying them is not the recorder's work.
  std::vector<pp::VarArrayBuffer> pictures;
  pictures.reserve(size_t(frame_count));
  for (int64_t k = 0; k < frame_count; ++k) {
    pp::VarArrayBuffer pixels(static_cast<uint32_t>(frame_bytes));
    if (pread(fd, pixels.Map(), frame_bytes, off_t(k) * off_t(frame_bytes)) !=
        ssize_t(frame_bytes)) {
      std::fprintf(stderr, "record_bench: short read of frame %lld\n", (long long)k);
      return 1;
    }
    pictures.push_back(pixels);
  }
  close(fd);
  const long resident_before = ResidentKilobytes("VmRSS:");

  pp_stub::MainThreadScope main_thread;
  pp_stub::SetPersistentRoot(output.parent_path().string());
  BenchPage page;
  BenchInstance instance(1);
  if (instance.Init().code != 0 || !instance.encoder.StartThread()) {
    std::fprintf(stderr, "record_bench: cannot mount %s or start the encoder\n",
                 output.parent_path().c_str());
    return 1;
  }

  const Holdings before = MeasureHoldings();
  pp::VarDictionary video;
  video.Set("width", options.width);
  video.Set("height", options.height);
  video.Set("FPS", options.fps);
  video.Set("compressionSetting", options.level);
  pp::VarDictionary begin;
  begin.Set("fileName", output.filename().string());
  begin.Set("video", video);
  if (options.audio) {
    pp::VarDictionary audio;
    audio.Set("bitDepth", 16);
    audio.Set("channelCount", 2);
    audio.Set("inputSampleRate", kToneRate);
    audio.Set("outputSampleRate", kToneRate);
    begin.Set("audio", audio);
  }
  instance.handler->HandleMessage("beginWrite", begin);
  if (page.WaitFor("beginWriteComplete", kReplyTimeoutMs).Get("errorCode").AsString() != "none") {
    std::fprintf(stderr, "record_bench: beginWrite failed\n");
    return 1;
  }
  boost::shared_ptr<BufferMessageEncodingSource> source =
      boost::dynamic_pointer_cast<BufferMessageEncodingSource>(instance.encoder.buffer_handler());

  // Room left for a few frames, so a flat-out feed never reaches the limit.
  const size_t wait_at = BufferMessageEncodingSource::kVideoQueueLimit - 4;
  const Clock::time_point start = Clock::now();
  // Where the feeding thread's time goes: waiting for room (or for the
  // pace), making the messages, handing them to the recorder.
  double waiting = 0, making = 0, handing = 0;
  auto since = [](Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
  };
  int64_t sound_frames = 0;
  for (int64_t k = 0; k < frame_count; ++k) {
    Clock::time_point step = Clock::now();
    if (options.pace > 0) {
      const Clock::time_point due =
          start + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(double(k) / options.pace));
      std::this_thread::sleep_until(due);
    } else {
      while (source->QueuedVideoFrames() >= wait_at)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    waiting += since(step);
    step = Clock::now();
    // The page keeps its pictures until the end, so freeing their memory is
    // the page's cost, not the recorder's.
    const pp::VarArrayBuffer& pixels = pictures[size_t(k)];
    pp::VarDictionary frame;
    frame.Set("width", options.width);
    frame.Set("height", options.height);
    frame.Set("timeStampMS", double(k) * options.every * 1000.0 / options.fps);
    frame.Set("buffer", pixels);
    making += since(step);
    step = Clock::now();
    instance.handler->HandleMessage("receiveFrame", frame);
    if (options.audio) {
      const int64_t due = (k + 1) * options.every * kToneRate / options.fps;
      for (; sound_frames + 1024 <= due; sound_frames += 1024)
        instance.handler->HandleMessage("receiveAudioBuffer", ToneBuffer(sound_frames));
    }
    pp_stub::RunUntilIdle();
    handing += since(step);
  }
  const Clock::time_point ending = Clock::now();
  instance.handler->HandleMessage("endWrite", pp::VarDictionary());
  const std::string ended =
      page.WaitFor("endWriteComplete", kReplyTimeoutMs).Get("errorCode").AsString();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double end_seconds = since(ending);
  if (ended != "none") {
    std::fprintf(stderr, "record_bench: endWrite failed: %s\n",
                 ended.empty() ? "timeout" : ended.c_str());
    return 1;
  }
  for (const std::string& error : page.Errors())
    std::fprintf(stderr, "record_bench: the recorder reported: %s\n", error.c_str());

  std::fprintf(stderr,
               "record_bench: feeding thread: %.3f s waiting, %.3f s making messages, %.3f s "
               "handing them over; %.3f s from endWrite to its completion; the recorder's peak "
               "beyond the page's pictures: %ld MB\n",
               waiting, making, handing, end_seconds,
               (ResidentKilobytes("VmHWM:") - resident_before) / 1024);

  std::error_code error;
  const uintmax_t bytes = std::filesystem::file_size(output, error);
  double kept_seconds = 0;
  std::string unread;
  if (!RecordedSoundSeconds(output.string(), &kept_seconds, &unread))
    std::fprintf(stderr, "record_bench: %s; audio_kept_s is 0\n", unread.c_str());
  std::printf(
      "{\"frames\": %lld, \"seconds\": %.3f, \"fps\": %.2f, \"bytes\": %llu, \"thinned\": %zu, "
      "\"max_buffer_usage\": %.4f, \"audio_sent_s\": %.3f, \"audio_kept_s\": %.3f}\n",
      (long long)frame_count, seconds, seconds > 0 ? double(frame_count) / seconds : 0.0,
      (unsigned long long)(error ? 0 : bytes), source->ThinnedVideoFrames(),
      double(source->MaxQueuedVideoFrames()) /
          double(BufferMessageEncodingSource::kVideoQueueLimit),
      double(sound_frames) / kToneRate, kept_seconds);
  if (options.resources) {
    const Holdings after = MeasureHoldings();
    std::printf(
        "{\"threads_before\": %d, \"threads_after\": %d, \"heap_mb_before\": %.1f, "
        "\"heap_mb_after\": %.1f, \"rss_mb_before\": %.1f, \"rss_mb_after\": %.1f}\n",
        before.threads, after.threads, before.heap_mb, after.heap_mb, before.rss_mb, after.rss_mb);
  }
  return 0;
}
