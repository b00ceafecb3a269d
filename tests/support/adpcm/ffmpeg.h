// ffmpeg as an outside reference: WAV files of Microsoft ADPCM for it to
// decode, and its own encoder and speech synthesiser for us to compare with.
// A test that runs ffmpeg starts with VANTLE_REQUIRE_TOOL("ffmpeg"); a run of
// it that fails fails the test.
#ifndef TESTS_SUPPORT_ADPCM_FFMPEG_H_
#define TESTS_SUPPORT_ADPCM_FFMPEG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "MSADPCM/WAVEFORMATEX_MSADPCM.h"

namespace adpcm_test {

// Whether ffmpeg's lavfi has the given source or filter (such as "flite").
bool FfmpegHasFilter(const std::string& name);

// A file in a private temporary directory, removed with it at exit. Its name
// starts with the running test's name, so that each test has files of its own.
std::string TempPath(const std::string& name);

// A RIFF WAVE file: the format chunk as given, a 'fact' chunk with the number
// of sample frames, and the data.
void WriteWav(const std::string& path, const void* format, size_t formatSize, uint32_t frames,
              const std::vector<uint8_t>& data);
void WriteAdpcmWav(const std::string& path, const MSADPCM::WAVEFORMATEX_ADPCM& format,
                   const std::vector<uint8_t>& blocks);

struct WavFile {
  std::vector<uint8_t> format;  // the 'fmt ' chunk's bytes
  std::vector<uint8_t> data;
};
WavFile ReadWav(const std::string& path);

// The format record as a reader of the file gets it: the chunk's bytes copied
// into the record, at most its size.
MSADPCM::WAVEFORMATEX_ADPCM AdpcmFormatOf(const WavFile& wav);

// ffmpeg's decode of any audio file to interleaved 16-bit PCM.
std::vector<int16_t> FfmpegDecode(const std::string& path);
// ffmpeg's adpcm_ms encoding of interleaved 16-bit PCM into a WAV file.
void FfmpegEncodeAdpcm(const std::vector<int16_t>& pcm, int rate, int channels, int blockSize,
                       const std::string& wavPath);
// Speech from ffmpeg's flite source, at the given rate and channel count.
std::vector<int16_t> FfmpegSpeech(const std::string& text, int rate, int channels);

}  // namespace adpcm_test

#endif  // TESTS_SUPPORT_ADPCM_FFMPEG_H_
