// Reads a finished recording back, with the module's own AVI reader and
// with ffmpeg, for checks of what the recorder wrote.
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

// The interleaved 16-bit samples stored verbatim in an MS ADPCM block's
// header: the second and first sample of each channel, in play order
// (first samples of every channel, then the second ones).
std::vector<int16_t> BlockHeaderSamples(const std::vector<uint8_t>& block, int channels);

// Sample frames in each block of an MS ADPCM sound stream, and in all of
// its blocks.
size_t FramesPerBlock(const StreamContents& sound);
size_t SoundFrames(const StreamContents& sound);

// ffmpeg's decode of the file's first sound stream, mixed to one channel of
// 16-bit samples. A failed run fails the calling test.
std::vector<int16_t> DecodedSound(const std::string& path);

// The largest magnitude among samples [from, to).
int Peak(const std::vector<int16_t>& samples, size_t from, size_t to);

// The largest change from one sample to the next among samples [from, to):
// a slow tone changes by little, a dropout in it (silence, or a jump in its
// phase) by far more.
int LargestStep(const std::vector<int16_t>& samples, size_t from, size_t to);

// A tone's frequency in Hz over samples [from, to) at `rate`, counted by
// its rising zero crossings.
double ToneFrequency(const std::vector<int16_t>& samples, size_t from, size_t to, int rate);

// The names of the files in a directory (the store a recording run left).
std::vector<std::string> Files(const std::string& dir);

}  // namespace recording_test

#endif  // TESTS_RECORDING_RECORDING_FILE_H_
