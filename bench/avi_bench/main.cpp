// avi_bench: writes an AVI recording through AVI20::Write::Writer, reads every
// chunk back through AVI20::Read::Reader, checks bytes and keyframe flags,
// and prints one JSON line with both rates in MB (10^6 bytes of the file) per
// second. Writing counts from opening the file to closing it, finalising
// included; reading counts opening the reader, building the frame tables and
// every chunk read, not the checks. The file is written through a stream
// without a buffer, as the recorder writes its file, and read through a 1 MB
// stream buffer, as a player streaming a recording would open it. Finalising
// is also timed alone: it walks the file's chunk headers, reading a few KB
// at each large chunk rather than its data, and fills in the sizes and
// indexes.
//
//   avi_bench --out FILE [--video-frames N --frame-bytes B]
//             [--audio-blocks M --block-bytes K] [--segment-limit BYTES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "AVI20/Read/Reader.h"
#include "AVI20/Write/Writer.h"
#include "BenchContent.h"
#include "bench_help.h"

namespace {

using avibench::Content;
using avibench::Layout;
using avibench::Step;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

const char kHelp[] =
    "usage: avi_bench --out FILE [--video-frames N --frame-bytes B] [--audio-blocks M "
    "--block-bytes "
    "K] [--segment-limit BYTES]\n"
    "\n"
    "Writes an AVI recording to FILE through the AVI writer (1920x1080 \"jyv2\" video at\n"
    "30 frames per second, every tenth frame a keyframe, and 44100 Hz stereo MS ADPCM\n"
    "sound, chunks of pseudo-random bytes interleaved as a recording interleaves them),\n"
    "reads every chunk back through the AVI reader and checks bytes and keyframe flags.\n"
    "  --video-frames N      video chunks (default 3000)\n"
    "  --frame-bytes B       bytes per video chunk (default 100000)\n"
    "  --audio-blocks M      sound chunks (default: as many as the video's length asks)\n"
    "  --block-bytes K       bytes per sound chunk (default 2048)\n"
    "  --segment-limit BYTES the file size at which the writer opens a new RIFF segment\n"
    "                        (default 950000000, the writer's own)\n"
    "\n"
    "Output, one JSON line (exit status 1 when the check failed):\n"
    "  write_MBps     MB (10^6 bytes of the file) written per second, from opening the\n"
    "                 file to closing it, finalising included\n"
    "  read_MBps      MB read per second: opening the reader, building the frame\n"
    "                 tables and reading every chunk (the checks not counted), through\n"
    "                 a 1 MB stream buffer\n"
    "  video_frames   video chunks written\n"
    "  audio_blocks   sound chunks written\n"
    "  riff_segments  RIFF segments of the file\n"
    "  verified       true when every chunk read back as written\n"
    "  finalize_MBps  MB of the file per second of finalising alone: walking the\n"
    "                 file's chunk headers through the writer's stream (a few KB at\n"
    "                 each large chunk, not its data; small chunks are read through)\n"
    "                 and filling in its sizes and indexes\n";

int Usage() {
  std::fprintf(stderr,
               "usage: avi_bench --out FILE [--video-frames N --frame-bytes B] "
               "[--audio-blocks M --block-bytes K] [--segment-limit BYTES]\n");
  return 2;
}

bool ParseNumber(const char* text, std::uint64_t max, std::uint64_t& out) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (!*text || *end || text[0] == '-' || v > max) return false;
  out = v;
  return true;
}

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

double Rate(double megabytes, double seconds) { return seconds > 0.0 ? megabytes / seconds : 0.0; }

struct WriteResult {
  bool ok = false;
  int riffs = 0;
  double finalizeSeconds = 0.0;
};

WriteResult WriteFile(const std::string& path, const Layout& layout, const std::vector<Step>& steps,
                      Content& content) {
  WriteResult result;
  // Opened as the recorder opens its file in the store: without a buffer.
  std::fstream file;
  file.rdbuf()->pubsetbuf(nullptr, 0);
  file.open(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  if (!file) {
    std::fprintf(stderr, "avi_bench: cannot create %s\n", path.c_str());
    return result;
  }
  AVI20::Write::Stream stream(file);
  AVI20::Write::Writer writer(stream);
  writer.SetSegmentLimit(layout.segmentLimit);
  AVI20::Write::MediaStreamWriter video, audio;
  if (layout.videoFrames)
    video = writer.AddMediaStream(kWidth, kHeight, 24, AVI20::FCC("jyv2"), 0,
                                  avibench::kFramesPerSecond);
  if (layout.audioBlocks) audio = writer.AddMediaStream(avibench::AdpcmFormat(layout.blockBytes));
  writer.Start();
  bool good = true;
  for (const Step& step : steps) {
    if (step.video)
      good &= video.WriteFrame(content.VideoFrame(step.index), layout.frameBytes,
                               Content::IsKeyframe(step.index));
    else good &= audio.WriteFrame(content.AudioBlock(step.index), layout.blockBytes, true);
  }
  const Clock::time_point finalizeStart = Clock::now();
  const AVI20::Write::Status status = writer.Finalize();
  result.finalizeSeconds = Seconds(finalizeStart);
  if (status != AVI20::Write::Status::Ok)
    std::fprintf(stderr, "avi_bench: finalising failed: %s\n", AVI20::Write::StatusText(status));
  result.riffs = writer.NumRIFFs();
  file.close();
  result.ok = good && status == AVI20::Write::Status::Ok && !file.fail();
  return result;
}

// Reads every chunk back, in file order as a player does, and compares it
// with what was written; `seconds` gets the time spent in the reader.
bool ReadAndVerify(const std::string& path, const Layout& layout, const std::vector<Step>& steps,
                   Content& content, double& seconds) {
  static char buffer[1 << 20];
  std::ifstream file;
  file.rdbuf()->pubsetbuf(buffer, sizeof buffer);
  file.open(path, std::ios::binary);
  if (!file) return false;
  AVI20::Read::Stream stream(file);
  try {
    Clock::time_point start = Clock::now();
    AVI20::Read::Reader reader(stream);
    AVI20::Read::MediaStreamReader video = reader.FirstVideoStreamReader();
    AVI20::Read::MediaStreamReader audio = reader.FirstAudioStreamReader();
    seconds = Seconds(start);
    if (video.NumFrames() != layout.videoFrames || audio.NumFrames() != layout.audioBlocks)
      return false;
    std::vector<unsigned char> chunk(std::max(layout.frameBytes, layout.blockBytes));
    bool same = true;
    for (const Step& step : steps) {
      const unsigned i = unsigned(step.index);
      const AVI20::Read::MediaStreamReader& r = step.video ? video : audio;
      start = Clock::now();
      const bool read = r.ReadFrameData(i, chunk.data());
      seconds += Seconds(start);
      const std::uint32_t size = step.video ? layout.frameBytes : layout.blockBytes;
      const std::uint8_t* expected = step.video ? content.VideoFrame(i) : content.AudioBlock(i);
      const bool keyframe = !step.video || Content::IsKeyframe(i);
      same &= read && r.FrameSize(i) == size && r.IsKeyframe(i) == keyframe &&
              std::memcmp(chunk.data(), expected, size) == 0;
    }
    return same;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return PrintHelp(kHelp);
  std::string out;
  Layout layout;
  bool audioGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    std::uint64_t v = 0;
    if (arg == "--out") out = value;
    else if (arg == "--video-frames" && ParseNumber(value, 0x7fffffff, v)) layout.videoFrames = v;
    else if (arg == "--frame-bytes" && ParseNumber(value, 0x7fffffff, v))
      layout.frameBytes = std::uint32_t(v);
    else if (arg == "--audio-blocks" && ParseNumber(value, 0x7fffffff, v))
      layout.audioBlocks = v, audioGiven = true;
    else if (arg == "--block-bytes" && ParseNumber(value, 65535, v) && v > 6 * avibench::kChannels)
      layout.blockBytes = std::uint32_t(v);
    else if (arg == "--segment-limit" && ParseNumber(value, UINT64_MAX, v)) layout.segmentLimit = v;
    else return Usage();
  }
  if (out.empty()) return Usage();
  if (!audioGiven)  // the sound of as long a recording as the video
    layout.audioBlocks =
        layout.videoFrames * avibench::kSampleRate /
        (avibench::kFramesPerSecond * std::uint64_t(avibench::SamplesPerBlock(layout.blockBytes)));

  Content content(layout);
  const std::vector<Step> steps = avibench::Interleave(layout);
  const Clock::time_point writeStart = Clock::now();
  const WriteResult written = WriteFile(out, layout, steps, content);
  const double writeSeconds = Seconds(writeStart);

  double readSeconds = 0.0;
  const bool verified = written.ok && ReadAndVerify(out, layout, steps, content, readSeconds);

  std::ifstream sized(out, std::ios::binary | std::ios::ate);
  const double megabytes = sized ? double(sized.tellg()) / 1e6 : 0.0;
  std::printf(
      "{\"write_MBps\": %.1f, \"read_MBps\": %.1f, \"video_frames\": %llu, \"audio_blocks\": %llu, "
      "\"riff_segments\": %d, \"verified\": %s, \"finalize_MBps\": %.1f}\n",
      Rate(megabytes, writeSeconds), Rate(megabytes, readSeconds),
      (unsigned long long)layout.videoFrames, (unsigned long long)layout.audioBlocks, written.riffs,
      verified ? "true" : "false", Rate(megabytes, written.finalizeSeconds));
  return verified ? 0 : 1;
}
