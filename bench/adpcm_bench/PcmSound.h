#pragma once
// Sound as 16-bit PCM in memory, and RIFF WAVE files of it.
#include <cstdint>
#include <string>
#include <vector>

namespace adpcmbench {

struct PcmSound {
  int sampleRate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;  // interleaved, `channels` to a frame

  std::uint64_t Frames() const {
    return channels > 0 ? samples.size() / std::uint64_t(channels) : 0;
  }
  double Seconds() const { return sampleRate > 0 ? double(Frames()) / sampleRate : 0.0; }
};

// Reads a RIFF WAVE file of 16-bit PCM (format tag 1, or the extensible tag
// with the PCM sub-format), any rate and channel count. On failure returns
// false with the reason in `error`.
bool ReadPcmWav(const std::string& path, PcmSound& sound, std::string& error);

// Writes a canonical 44-byte-header WAVE file of 16-bit PCM.
bool WritePcmWav(const std::string& path, const PcmSound& sound, std::string& error);

}  // namespace adpcmbench
