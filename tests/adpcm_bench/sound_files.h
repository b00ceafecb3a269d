#pragma once
// Sound for the tests: a known signal in each of the eight MS ADPCM formats,
// and 16-bit PCM WAV files of it written independently of the program.
#include <string>
#include <vector>

#include "PcmSound.h"
#include "support/adpcm/adpcm_formats.h"
#include "support/adpcm/ffmpeg.h"
#include "support/adpcm/test_signals.h"

namespace adpcmbench_test {

using adpcm_test::Format;
using adpcm_test::Name;
using adpcm_test::TempPath;

// Music, then speech, ending a few frames into a block so that the padded
// last block is checked too.
inline adpcmbench::PcmSound KnownSignal(const Format& f, double seconds) {
  adpcmbench::PcmSound sound{f.rate, f.channels,
                             adpcm_test::MusicSignal(f.rate, f.channels, seconds / 2)};
  const std::vector<int16_t> speech = adpcm_test::SpeechSignal(f.rate, f.channels, seconds / 2);
  sound.samples.insert(sound.samples.end(), speech.begin(), speech.end());
  sound.samples.resize(sound.samples.size() - 3 * std::size_t(f.channels));
  return sound;
}

// A WAVE file of `bits`-bit PCM holding these bytes; its format chunk is an
// 18-byte WAVEFORMATEX, and a 'fact' chunk comes before the data.
inline void WritePcmWav(const std::string& path, int rate, int channels, int bits,
                        const std::vector<uint8_t>& data) {
  MSADPCM::WAVEFORMATEX format;
  format.wFormatTag = MSADPCM::kFormatTagPCM;
  format.nChannels = uint16_t(channels);
  format.nSamplesPerSec = uint32_t(rate);
  format.nBlockAlign = uint16_t(channels * bits / 8);
  format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  format.wBitsPerSample = uint16_t(bits);
  adpcm_test::WriteWav(path, &format, sizeof format, uint32_t(data.size() / format.nBlockAlign),
                       data);
}

inline void WritePcmWav(const std::string& path, const adpcmbench::PcmSound& sound) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(sound.samples.data());
  WritePcmWav(path, sound.sampleRate, sound.channels, 16,
              {bytes, bytes + sound.samples.size() * 2});
}

}  // namespace adpcmbench_test
