/*
 * Builds repeatable interleaved 16-bit test signals from a seeded Random and scores a decoded copy
 * against its reference. MusicSignal and SpeechSignal each make one mono value per frame in double
 * precision. They write that value into every channel slot with a gain per channel, passing each
 * through ToSample, which clamps and rounds. A given seed always draws the same sequence, so the
 * same rate, channel count, length and seed give the same samples on every run. SnrDb compares two
 * such interleaved buffers sample by sample.
 */
#include "support/adpcm/test_signals.h"

#include <algorithm>
#include <cmath>

namespace adpcm_test {

int16_t ToSample(double v) {
  // Clamping before rounding keeps large sums from wrapping in the cast: 40000.4 becomes 32767,
  // and -1.5 rounds away from zero to -2.
  return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

std::vector<int16_t> MusicSignal(int sampleRate, int channels, double seconds, uint64_t seed) {
  static const double kScale[] = {220.0, 246.94, 261.63, 293.66, 329.63, 349.23, 392.0, 440.0};
  Random rng(seed);
  // Truncates, so a fractional last frame is dropped: 0.5 s at 44100 Hz gives 22050 frames.
  const int frames = static_cast<int>(seconds * sampleRate);
  const double noteSeconds = 0.25;
  std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
  double melody = kScale[0];
  int currentNote = -1;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    // The index of the quarter-second note slot; at 8000 Hz, frame 2000 is t = 0.25, so note 1,
    // which draws a new pitch.
    const int note = static_cast<int>(t / noteSeconds);
    if (note != currentNote) {
      currentNote = note;
      // There are two draws per note: one of the eight table entries, then a one-in-three chance
      // of doubling it. Their order fixes the rest of the random sequence.
      melody = kScale[rng.Below(8)] * (rng.Below(3) == 0 ? 2.0 : 1.0);
    }
    // Time since the note began, so each harmonic's decay and the attack restart at every note.
    const double tn = t - note * noteSeconds;
    const double vibrato = 1.0 + 0.004 * std::sin(2 * M_PI * 5.5 * t);
    double lead = 0;
    for (int h = 1; h <= 8; ++h) {
      const double f = melody * h * vibrato;
      // Harmonics at or above Nyquist are cut, and since f grows with h, the first one over ends
      // the loop. At 8000 Hz with an 880 base, h = 5 gives 4400, so only four harmonics sound.
      if (f >= sampleRate / 2.0) break;
      // Higher harmonics start quieter (1/h) and decay faster (rate 3 + 2.5h per second).
      lead += std::sin(2 * M_PI * f * tn) * std::exp(-tn * (3.0 + 2.5 * h)) / h;
    }
    // tn * 200 reaches 1 at 5 ms, so each note ramps in over its first 5 ms.
    lead *= std::min(1.0, tn * 200.0);  // soft attack
    double pad = 0;
    for (double f : {110.0, 164.81, 220.0, 277.18})
      pad += std::sin(2 * M_PI * f * t) + 0.3 * std::sin(2 * M_PI * 2 * f * t);
    // The pad swells between 0 and its full level, one cycle about every 3.3 s (1 / 0.3).
    pad *= 0.5 + 0.5 * std::sin(2 * M_PI * 0.3 * t);
    // One noise draw per frame is shared by all channels, so the channel count does not shift the
    // random sequence used for later notes.
    const double noise = rng.Signed();
    for (int c = 0; c < channels; ++c) {
      // Mono takes an even 0.5 mix. With two or more channels, channel 0 leans to the lead (0.7)
      // and every other channel leans to the pad (0.3).
      const double pan = channels == 1 ? 0.5 : (c == 0 ? 0.7 : 0.3);
      const double v = 9000 * pan * lead + 1800 * (1 - pan) * pad + 60 * noise;
      // Interleaved: frame i, channel c sits at i * channels + c.
      out[static_cast<size_t>(i) * channels + c] = ToSample(v);
    }
  }
  return out;
}

std::vector<int16_t> SpeechSignal(int sampleRate, int channels, double seconds, uint64_t seed) {
  struct Vowel {
    double f1, f2, f3;
  };
  static const Vowel kVowels[] = {
      {730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480}, {570, 840, 2410}, {300, 870, 2240}};
  Random rng(seed);
  const int frames = static_cast<int>(seconds * sampleRate);
  std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
  // Two-pole resonator state per formant.
  double y1[3] = {0, 0, 0}, y2[3] = {0, 0, 0};
  double phase = 0;
  // Samples per syllable, by integer division; at 22050 Hz it is 5512.
  const int syllable = sampleRate / 4;
  Vowel vowel = kVowels[0];
  bool hiss = false;
  for (int i = 0; i < frames; ++i) {
    // This also fires at frame 0, so the starting vowel and hiss values are replaced before first
    // use.
    if (i % syllable == 0) {
      vowel = kVowels[rng.Below(5)];
      hiss = rng.Below(3) == 0;
    }
    const double t = static_cast<double>(i) / sampleRate;
    const double pos = static_cast<double>(i % syllable) / syllable;
    // A half-sine envelope: zero at the syllable edges and 1 at the middle.
    const double envelope = std::sin(M_PI * pos);
    const double pitch =
        120.0 + 30.0 * std::sin(2 * M_PI * 0.7 * t) + 10.0 * std::sin(2 * M_PI * 3.1 * t);
    // A phase accumulator in cycles. Each wrap past 1 emits one unit impulse, giving a pulse train
    // at the current pitch, which stays between 80 and 160 Hz.
    phase += pitch / sampleRate;
    double excitation = 0;
    if (phase >= 1.0) {
      phase -= 1.0;
      excitation = 1.0;
    }
    const double formants[3] = {vowel.f1, vowel.f2, vowel.f3};
    const double gains[3] = {1.0, 0.5, 0.25};
    double voiced = 0;
    for (int k = 0; k < 3; ++k) {
      // Formants at or above Nyquist are skipped, and their filter state is left as it was.
      if (formants[k] >= sampleRate / 2.0) continue;
      // The pole radius comes from a 90 Hz bandwidth, making y = x + a1·y1 − r²·y2 a two-pole
      // resonator that rings at the formant frequency.
      const double r = std::exp(-M_PI * 90.0 / sampleRate);
      const double a1 = 2 * r * std::cos(2 * M_PI * formants[k] / sampleRate);
      const double y = excitation + a1 * y1[k] - r * r * y2[k];
      // The history shifts after y is computed. The state carries across syllables, so a change of
      // vowel lets the previous ringing fade into the new one.
      y2[k] = y1[k];
      y1[k] = y;
      voiced += gains[k] * y;
    }
    // Hiss sounds only in the last quarter of a hiss syllable, shaped by a half sine over pos 0.75
    // to 1. The random draw happens only then, so it shifts the later sequence.
    const double fricative =
        hiss && pos > 0.75 ? rng.Signed() * 2500 * std::sin(M_PI * (pos - 0.75) * 4) : 0.0;
    const double v = 1500 * envelope * voiced + fricative;
    // Channel 0 takes the full value, and every other channel takes 0.8 of it.
    for (int c = 0; c < channels; ++c)
      out[static_cast<size_t>(i) * channels + c] = ToSample(c == 0 ? v : 0.8 * v);
  }
  return out;
}

double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded) {
  // Only the shared length is judged, so a longer or shorter decoded buffer is compared on the
  // overlap alone.
  const size_t n = std::min(reference.size(), decoded.size());
  double signal = 0, noise = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(decoded[i]) - reference[i];
    signal += static_cast<double>(reference[i]) * reference[i];
    noise += d * d;
  }
  // Identical samples give infinity. A signal power of 1e6 over a noise power of 1e3 gives 30 dB.
  return noise == 0 ? INFINITY : 10.0 * std::log10(signal / noise);
}

}  // namespace adpcm_test
