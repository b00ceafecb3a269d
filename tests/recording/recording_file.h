// Reads a finished recording back with the module's own AVI reader, for
// checks of what the recorder wrote.
#ifndef TESTS_RECORDING_RECORDING_FILE_H_
#define TESTS_RECORDING_RECORDING_FILE_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "AVI20/Read/MediaStreamInfo.h"

namespace recording_test {

struct Chunk {
  std::vector<uint8_t> bytes;
  bool keyframe = false;
};

struct StreamContents {
  AVI20::Read::MediaStreamInfo info;
  std::vector<Chunk> chunks;
};

struct RecordingFile {
  bool opened = false;
  std::vector<StreamContents> streams;
};

// Every stream with every chunk; opened false when the file cannot be read.
RecordingFile ReadRecording(const std::string& path);

// Decodes a video stream's chunks in order into RGBA pictures of w x h.
std::vector<std::vector<uint8_t>> DecodePictures(const StreamContents& video, int width,
                                                 int height);

// PSNR in dB of two RGBA pictures over R, G and B; 99 for identical ones.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// The interleaved 16-bit samples stored verbatim in an MS ADPCM block's
// header: the second and first sample of each channel, in play order
// (first samples of every channel, then the second ones).
std::vector<int16_t> BlockHeaderSamples(const std::vector<uint8_t>& block, int channels);

}  // namespace recording_test

#endif  // TESTS_RECORDING_RECORDING_FILE_H_
