// Encoding and decoding speed of the ADPCM library, in multiples of real
// time ("x_realtime": seconds of sound coded per second of CPU time), and the
// encoder's signal-to-noise ratio on music and speech-like signals.
//   adpcm_core_bench [--benchmark_filter=...]   (--help says what each line means)
#include <benchmark/benchmark.h>

#include <cstdio>

#include <utility>
#include <vector>

#include "MSADPCM/Decoder.h"
#include "MSADPCM/Encoder.h"
#include "benchmark_main.h"
#include "support/adpcm/block_stream.h"
#include "support/adpcm/test_signals.h"

namespace {

// Every format is benchmarked on this many seconds of signal, and the rate counters below scale by
// it.
constexpr double kSeconds = 10.0;

const char kHelp[] =
    "usage: adpcm_core_bench [--benchmark_filter=REGEX] [other benchmark flags below]\n"
    "\n"
    "Speed of the MS ADPCM library on 10 seconds of a music-like signal in each format\n"
    "(the rate:R/channels:C after a name), and the encoder's quality. Each line's Time is\n"
    "wall-clock time per 10 seconds of sound, in ms; CPU is processor time.\n"
    "  BM_Encode   encoding the 10 seconds and flushing the last block\n"
    "  BM_Decode   decoding them in sequential reads of 4096 bytes, as a player fills its\n"
    "              sound buffer\n"
    "Counters:\n"
    "  x_realtime        seconds of sound coded per second of processor time\n"
    "  bytes_per_second  16-bit PCM bytes coded per second of processor time\n"
    "                    (k = 1024)\n"
    "  snr_music_db      BM_Encode: signal-to-noise ratio of the music encoded and\n"
    "                    decoded again, dB\n"
    "  snr_speech_db     the same for a speech-like signal, dB\n"
    "\n"
    "The benchmark library's flags:\n";

// Sums the last byte of every block so the encoder's output is used and the timed loop cannot be
// optimised away.
class CountingObserver : public MSADPCM::IEncoderObserver {
 public:
  void OnMSADPCMBlockEncoded(const uint8_t* block, int size) override {
    checksum += block[size - 1];
  }
  int64_t checksum = 0;
};

void SetRateCounters(benchmark::State& state, int rate, int channels) {
  // An iteration-invariant rate multiplies 10 seconds by the iteration count and divides by the
  // measured time, giving seconds of sound per second.
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
  // Counts the 16-bit PCM bytes per iteration. At 44100 Hz stereo that is 441000 frames x 2
  // channels x 2 bytes = 1764000.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSeconds * rate) * channels *
                          2);
}

void BM_Encode(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  const MSADPCM::WAVEFORMATEX_ADPCM format(rate, channels);
  const std::vector<int16_t> music = adpcm_test::MusicSignal(rate, channels, kSeconds);
  CountingObserver observer;
  for (auto _ : state) {
    // Each iteration gets a fresh Encoder that starts with an empty buffer, while the observer
    // outlives them all and keeps summing.
    MSADPCM::Encoder encoder(format, &observer);
    encoder.Encode(music.data(), static_cast<int>(music.size() * 2));
    // Flush codes the zero-padded last block, and this is counted in the timing.
    encoder.Flush();
    benchmark::DoNotOptimize(observer.checksum);
  }
  SetRateCounters(state, rate, channels);

  // Quality, outside the timing.
  const std::pair<const char*, std::vector<int16_t>> signals[] = {
      {"snr_music_db", music},
      {"snr_speech_db", adpcm_test::SpeechSignal(rate, channels, kSeconds)}};
  // Each signal is encoded into a fresh BlockStream and decoded back, and SnrDb compares the
  // decoded samples with the input.
  for (const auto& [name, signal] : signals) {
    adpcm_test::BlockStream stream(format);
    adpcm_test::EncodeAll(signal, stream);
    state.counters[name] = adpcm_test::SnrDb(signal, adpcm_test::DecodeAll(stream));
  }
}

// Sequential reads of 4096 bytes, as a player fills its sound buffer.
void BM_Decode(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  adpcm_test::BlockStream stream{MSADPCM::WAVEFORMATEX_ADPCM(rate, channels)};
  adpcm_test::EncodeAll(adpcm_test::MusicSignal(rate, channels, kSeconds), stream);
  // The decoder is built once and the stream is encoded before the loop, so only decoding is
  // timed. Every iteration rereads the same stream from offset 0.
  MSADPCM::Decoder decoder(&stream);
  std::vector<uint8_t> dst(4096);
  for (auto _ : state) {
    int64_t offset = 0;
    // ReadPCM returns the bytes it filled, and the offset moves on by each read. The loop ends at
    // the first return of 0 or less.
    for (int n; (n = decoder.ReadPCM(dst.data(), offset, static_cast<int>(dst.size()))) > 0;)
      offset += n;
    benchmark::DoNotOptimize(dst.data());
  }
  SetRateCounters(state, rate, channels);
}

void Formats(benchmark::internal::Benchmark* b) {
  b->ArgNames({"rate", "channels"});
  // Runs four of the eight formats, with range(0) as the rate and range(1) as the channel count.
  b->Args({44100, 2})->Args({44100, 1})->Args({22050, 2})->Args({8000, 1});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Encode)->Apply(Formats);
BENCHMARK(BM_Decode)->Apply(Formats);

}  // namespace

// kHelp is handed over as the text shown for --help.
int main(int argc, char** argv) { return RunBenchmarksWithHelp(argc, argv, kHelp); }
