// adpcm_bench: Microsoft ADPCM in AVI, end to end, as a recording writes its
// sound and the player reads it back.
//
//   adpcm_bench encode IN.wav OUT.avi   16-bit PCM WAV (8000, 11025, 22050 or
//                                       44100 Hz, mono or stereo) to a
//                                       sound-only AVI of MS ADPCM blocks
//   adpcm_bench decode IN.avi OUT.wav   the AVI's MS ADPCM sound stream back
//                                       to a 16-bit PCM WAV
//
// Each prints one JSON line {"samples", "x_realtime", "snr_db"}:
// - samples: sample frames (per channel) read from IN.wav, or written to
//   OUT.wav (the last block's padding included);
// - x_realtime: seconds of sound per second of wall-clock time spent in the
//   conversion (encoding with writing and finalising the AVI, or opening the
//   AVI with reading and decoding), WAV file handling not counted;
// - snr_db: for encode, the signal-to-noise ratio of OUT.avi decoded again
//   against IN.wav; null for decode, and for a signal without noise or power.
// Errors go to stderr with a non-zero exit status (2 for a wrong command line).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "AdpcmAvi.h"
#include "PcmSound.h"
#include "bench_help.h"
#include "support/adpcm/test_signals.h"

namespace {

using adpcmbench::PcmSound;
using Clock = std::chrono::steady_clock;

const char kHelp[] =
    "usage: adpcm_bench encode IN.wav OUT.avi\n"
    "       adpcm_bench decode IN.avi OUT.wav\n"
    "\n"
    "Microsoft ADPCM in AVI, end to end, as a recording writes its sound and the\n"
    "player reads it back.\n"
    "  encode   16-bit PCM WAV (8000, 11025, 22050 or 44100 Hz, mono or stereo) to a\n"
    "           sound-only AVI of MS ADPCM blocks\n"
    "  decode   the AVI's MS ADPCM sound stream back to a 16-bit PCM WAV\n"
    "\n"
    "Output, one JSON line:\n"
    "  samples     sample frames (per channel) read from IN.wav, or written to OUT.wav\n"
    "              (the last block's padding included)\n"
    "  x_realtime  seconds of sound per second of wall-clock time spent in the\n"
    "              conversion (encoding with writing and finalising the AVI, or\n"
    "              opening the AVI with reading and decoding; WAV files not counted)\n"
    "  snr_db      encode: signal-to-noise ratio of OUT.avi decoded again against\n"
    "              IN.wav, dB; null for decode, and for a signal without noise or power\n";

int Usage() {
  std::fprintf(
      stderr,
      "usage: adpcm_bench encode IN.wav OUT.avi\n       adpcm_bench decode IN.avi OUT.wav\n");
  return 2;
}

int Failed(const std::string& error) {
  std::fprintf(stderr, "adpcm_bench: %s\n", error.c_str());
  return 1;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void PrintResult(const PcmSound& sound, double seconds, double snrDb) {
  const double xRealtime = seconds > 0 ? sound.Seconds() / seconds : 0.0;
  char snr[32] = "null";
  if (std::isfinite(snrDb)) std::snprintf(snr, sizeof snr, "%.2f", snrDb);
  std::printf("{\"samples\": %llu, \"x_realtime\": %.1f, \"snr_db\": %s}\n",
              static_cast<unsigned long long>(sound.Frames()), xRealtime, snr);
}

int Encode(const std::string& in, const std::string& out) {
  std::string error;
  PcmSound input;
  if (!adpcmbench::ReadPcmWav(in, input, error)) return Failed(error);
  if (!adpcmbench::CanWriteAdpcm(input, error)) return Failed(in + ": " + error);

  const Clock::time_point start = Clock::now();
  if (!adpcmbench::WriteAdpcmAvi(out, input, error)) return Failed(error);
  const double seconds = SecondsSince(start);

  PcmSound decoded;
  if (!adpcmbench::ReadAdpcmAvi(out, decoded, error)) return Failed("reading back: " + error);
  PrintResult(input, seconds, adpcm_test::SnrDb(input.samples, decoded.samples));
  return 0;
}

int Decode(const std::string& in, const std::string& out) {
  std::string error;
  PcmSound decoded;
  const Clock::time_point start = Clock::now();
  if (!adpcmbench::ReadAdpcmAvi(in, decoded, error)) return Failed(error);
  const double seconds = SecondsSince(start);

  if (!adpcmbench::WritePcmWav(out, decoded, error)) return Failed(error);
  PrintResult(decoded, seconds, NAN);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return PrintHelp(kHelp);
  if (argc != 4) return Usage();
  const std::string verb = argv[1];
  if (verb == "encode") return Encode(argv[2], argv[3]);
  if (verb == "decode") return Decode(argv[2], argv[3]);
  return Usage();
}
