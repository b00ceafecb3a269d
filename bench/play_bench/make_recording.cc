// make_recording: writes raw RGBA frames as a recording the way the recorder
// lays one out, for play_bench to play: a "jyv2" video stream coded in
// look-ahead mode with a keyframe every K frames, and, with --sound, a
// Microsoft ADPCM stereo tone as long as the pictures, one block per chunk.
//
//   make_recording --width W --height H [--fps 30] [--keyframes 150] [--level 2]
//                  [--sound RATE] FRAMES.rgba OUT.avi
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

namespace {

struct Options {
  int width = 0, height = 0, fps = 30, keyframes = 150, level = 2, sound = 0;
  std::string frames, output;
};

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
                                        : nullptr;
    if (value) {
      if (i + 1 >= argc) return false;
      *value = std::atoi(argv[++i]);
    } else if (arg.rfind("--", 0) == 0) {
      return false;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2 || options->width <= 0 || options->height <= 0 || options->fps <= 0 ||
      options->keyframes <= 0)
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
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: make_recording --width W --height H [--fps 30] [--keyframes 150] "
                 "[--level 2] [--sound RATE] FRAMES.rgba OUT.avi\n");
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
  const bool sound = options.sound == 8000 || options.sound == 11025 || options.sound == 22050 ||
                     options.sound == 44100;
  MSADPCM::WAVEFORMATEX_ADPCM format;
  AVI20::Write::MediaStreamWriter audio;
  if (sound) {
    format = MSADPCM::WAVEFORMATEX_ADPCM(options.sound, 2);
    audio = writer.AddMediaStream(AVI20::WaveFormatEx(&format, sizeof format));
  }
  writer.Start();

  jyv::PelkH263 codec(options.level, options.level, true);
  codec.init(options.width, options.height, options.width * 4, jyv::PIXEL_FORMAT_RGBA);
  const size_t bytes = size_t(options.width) * options.height * 4;
  std::vector<uint8_t> current(bytes), next(bytes);
  std::vector<uint8_t> out(jyv::PelkH263::requiredEncodeBufferSize(options.width, options.height));
  int count = 0;
  bool have_current =
      static_cast<bool>(frames.read(reinterpret_cast<char*>(current.data()), bytes));
  while (have_current) {
    const bool have_next =
        static_cast<bool>(frames.read(reinterpret_cast<char*>(next.data()), bytes));
    const bool keyframe = count % options.keyframes == 0;
    if (keyframe) codec.forceNextFrameToBeAKeyframe();
    const size_t size = codec.compressFrame(have_next ? next.data() : nullptr, bytes,
                                            current.data(), out.data(), out.size());
    video.WriteFrame(out.data(), static_cast<unsigned int>(size), keyframe);
    current.swap(next);
    have_current = have_next;
    ++count;
  }

  if (sound) {
    ChunkWriter chunks(audio);
    MSADPCM::Encoder encoder(format, &chunks);
    const long total = std::lround(double(count) / options.fps * options.sound);
    std::vector<int16_t> samples;
    for (long i = 0; i < total; ++i) {
      const auto value = static_cast<int16_t>(
          std::lround(10000.0 * std::sin(2.0 * M_PI * 441.0 * double(i) / options.sound)));
      samples.push_back(value);
      samples.push_back(value);
    }
    encoder.Encode(samples.data(), static_cast<int>(samples.size() * 2));
    encoder.Flush();
  }
  const AVI20::Write::Status status = writer.Finalize();
  if (status != AVI20::Write::Status::Ok) {
    std::fprintf(stderr, "make_recording: %s\n", AVI20::Write::StatusText(status));
    return 1;
  }
  std::printf("{\"frames\": %d}\n", count);
  return 0;
}
