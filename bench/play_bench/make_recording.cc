// make_recording: writes raw RGBA frames as a recording the way the recorder
// lays one out, for play_bench to play: a "jyv2" video stream coded in
// look-ahead mode with a keyframe every K frames, and, with --sound, a
// Microsoft ADPCM stereo tone as long as the pictures, one block per chunk.
// --repeat N writes the coded frames N times over (a long recording made
// cheaply); --unfinished leaves the file as a session that never ended
// leaves it, with no sizes or indexes filled in.
//
//   make_recording --width W --height H [--fps 30] [--keyframes 150] [--level 2]
//                  [--sound RATE] [--repeat N] [--unfinished] FRAMES.rgba OUT.avi
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AVI20/Types.h"
#include "AVI20/WaveFormatEx.h"
#include "AVI20/Write/Writer.h"
#include "MSADPCM/Encoder.h"
#include "Pelk/PelkH263.h"
#include "bench_help.h"

namespace {

const char kUsage[] =
    "usage: make_recording --width W --height H [--fps 30] [--keyframes 150] [--level 2] "
    "[--sound RATE] [--repeat N] [--unfinished] FRAMES.rgba OUT.avi\n";

const char kHelp[] =
    "usage: make_recording --width W --height H [--fps 30] [--keyframes 150] [--level 2] "
    "[--sound RATE] [--repeat N] [--unfinished] FRAMES.rgba OUT.avi\n"
    "\n"
    "Writes raw RGBA frames (W x H x 4 bytes each, back to back in FRAMES.rgba) as a\n"
    "recording laid out as the recorder lays one out, for play_bench to play: a \"jyv2\"\n"
    "video stream coded in look-ahead mode, and optionally a Microsoft ADPCM stereo\n"
    "tone as long as the pictures, one block per chunk.\n"
    "  --fps F          the recording's frames per second (default 30)\n"
    "  --keyframes K    a keyframe every K frames (default 150)\n"
    "  --level L        the codec's compression setting (default 2)\n"
    "  --sound RATE     add sound at RATE Hz: 8000, 11025, 22050 or 44100 (any other\n"
    "                   rate is refused)\n"
    "  --repeat N       write the coded frames N times over (default 1)\n"
    "  --unfinished     leave the file as a session that never ended leaves it: no\n"
    "                   sizes or indexes filled in\n"
    "\n"
    "Output, one JSON line:\n"
    "  frames   video frames written (the frames of FRAMES.rgba times N)\n";

struct Options {
  int width = 0, height = 0, fps = 30, keyframes = 150, level = 2, sound = 0, repeat = 1;
  bool unfinished = false;
  std::string frames, output;
};

// The sound rates the recording's ADPCM is written at, as --sound names them.
bool WritableRate(const std::string& rate) {
  return rate == "8000" || rate == "11025" || rate == "22050" || rate == "44100";
}

bool Parse(int argc, char** argv, Options* options) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    int* value = arg == "--width"       ? &options->width
                 : arg == "--height"    ? &options->height
                 : arg == "--fps"       ? &options->fps
                 : arg == "--keyframes" ? &options->keyframes
                 : arg == "--level"     ? &options->level
                 : arg == "--sound"     ? &options->sound
                 : arg == "--repeat"    ? &options->repeat
                                        : nullptr;
    if (arg == "--unfinished") {
      options->unfinished = true;
    } else if (value) {
      if (i + 1 >= argc) return false;
      *value = std::atoi(argv[++i]);
      // A rate the sound cannot be written at is refused rather than left
      // out.
      if (value == &options->sound && !WritableRate(argv[i])) {
        std::fprintf(stderr,
                     "make_recording: --sound must be 8000, 11025, 22050 or 44100, not \"%s\"\n",
                     argv[i]);
        return false;
      }
    } else if (arg.rfind("--", 0) == 0) {
      return false;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2 || options->width <= 0 || options->height <= 0 || options->fps <= 0 ||
      options->keyframes <= 0 || options->repeat <= 0)
    return false;
  options->frames = files[0];
  options->output = files[1];
  return true;
}

class ChunkWriter final : public MSADPCM::IEncoderObserver {
 public:
  explicit ChunkWriter(AVI20::Write::MediaStreamWriter stream) : stream_(stream) {}
  void OnMSADPCMBlockEncoded(const uint8_t* block, int size) override {
    stream_.WriteFrame(block, static_cast<unsigned int>(size), true);
  }

 private:
  AVI20::Write::MediaStreamWriter stream_;
};

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return PrintHelp(kHelp);
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::ifstream frames(options.frames, std::ios::binary);
  std::fstream file(options.output,
                    std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  if (!frames || !file) {
    std::fprintf(stderr, "make_recording: cannot open %s or %s\n", options.frames.c_str(),
                 options.output.c_str());
    return 1;
  }
  AVI20::Write::Stream stream(file);
  AVI20::Write::Writer writer(stream);
  AVI20::Write::MediaStreamWriter video =
      writer.AddMediaStream(options.width, options.height, 24, AVI20::FCC("jyv2"), 0, options.fps);
  const bool sound = options.sound != 0;  // a rate Parse took
  MSADPCM::WAVEFORMATEX_ADPCM format;
  AVI20::Write::MediaStreamWriter audio;
  if (sound) {
    format = MSADPCM::WAVEFORMATEX_ADPCM(options.sound, 2);
    audio = writer.AddMediaStream(AVI20::WaveFormatEx(&format, sizeof format));
  }
  writer.Start();

  // The clip's frames are coded once and written --repeat times over.
  struct Coded {
    std::vector<uint8_t> bytes;
    bool keyframe;
  };
  std::vector<Coded> coded;
  jyv::PelkH263 codec(options.level, options.level, true);
  codec.init(options.width, options.height, options.width * 4, jyv::PIXEL_FORMAT_RGBA);
  const size_t bytes = size_t(options.width) * options.height * 4;
  std::vector<uint8_t> current(bytes), next(bytes);
  std::vector<uint8_t> out(jyv::PelkH263::requiredEncodeBufferSize(options.width, options.height));
  bool have_current =
      static_cast<bool>(frames.read(reinterpret_cast<char*>(current.data()), bytes));
  while (have_current) {
    const bool have_next =
        static_cast<bool>(frames.read(reinterpret_cast<char*>(next.data()), bytes));
    const bool keyframe = coded.size() % size_t(options.keyframes) == 0;
    if (keyframe) codec.forceNextFrameToBeAKeyframe();
    const size_t size = codec.compressFrame(have_next ? next.data() : nullptr, bytes,
                                            current.data(), out.data(), out.size());
    coded.push_back(
        {std::vector<uint8_t>(out.begin(), out.begin() + std::ptrdiff_t(size)), keyframe});
    current.swap(next);
    have_current = have_next;
  }
  int count = 0;
  for (int r = 0; r < options.repeat; ++r) {
    for (const Coded& frame : coded) {
      video.WriteFrame(frame.bytes.data(), static_cast<unsigned int>(frame.bytes.size()),
                       frame.keyframe);
      ++count;
    }
  }

  if (sound) {
    // A tone as long as the pictures, coded a second at a time.
    ChunkWriter chunks(audio);
    MSADPCM::Encoder encoder(format, &chunks);
    const long total = std::lround(double(count) / options.fps * options.sound);
    std::vector<int16_t> samples;
    for (long i = 0; i < total; ++i) {
      const auto value = static_cast<int16_t>(
          std::lround(10000.0 * std::sin(2.0 * M_PI * 441.0 * double(i) / options.sound)));
      samples.push_back(value);
      samples.push_back(value);
      if (samples.size() == 2 * size_t(options.sound) || i + 1 == total) {
        encoder.Encode(samples.data(), static_cast<int>(samples.size() * 2));
        samples.clear();
      }
    }
    encoder.Flush();
  }
  if (options.unfinished) {
    if (!stream.Flush()) {
      std::fprintf(stderr, "make_recording: %s could not be written\n", options.output.c_str());
      return 1;
    }
  } else {
    const AVI20::Write::Status status = writer.Finalize();
    if (status != AVI20::Write::Status::Ok) {
      std::fprintf(stderr, "make_recording: %s\n", AVI20::Write::StatusText(status));
      return 1;
    }
  }
  std::printf("{\"frames\": %d}\n", count);
  return 0;
}
