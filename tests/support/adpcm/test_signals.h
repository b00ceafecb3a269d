// Deterministic 16-bit test signals for the ADPCM tests and benchmark, and the
// signal-to-noise ratio that judges a coding of them.
#ifndef TESTS_SUPPORT_ADPCM_TEST_SIGNALS_H_
#define TESTS_SUPPORT_ADPCM_TEST_SIGNALS_H_

#include <cstdint>
#include <vector>

namespace adpcm_test {

// splitmix64: a small generator whose sequence is the same everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : _State(seed) {}
  uint64_t Next() {
    uint64_t z = (_State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  // Uniform in [-1, 1).
  double Signed() { return static_cast<double>(Next() >> 11) * (2.0 / 9007199254740992.0) - 1.0; }

 private:
  uint64_t _State;
};

// `v` rounded to the nearest 16-bit sample, limited to the 16-bit range.
int16_t ToSample(double v);

// Music-like: a melody of plucked notes over a sustained chord, each note rich
// in harmonics that decay at their own rates, with vibrato, a little noise and
// a different mix in each channel. Interleaved, `channels` samples a frame.
std::vector<int16_t> MusicSignal(int sampleRate, int channels, double seconds, uint64_t seed = 1);

// Speech-like: a glottal pulse train with a wandering pitch through three
// formant resonators that move from vowel to vowel, in syllables of about a
// quarter second, with hiss bursts between some of them.
std::vector<int16_t> SpeechSignal(int sampleRate, int channels, double seconds, uint64_t seed = 2);

// 10 log10(signal power / error power) over the first min(length) samples.
double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded);

}  // namespace adpcm_test

#endif  // TESTS_SUPPORT_ADPCM_TEST_SIGNALS_H_
