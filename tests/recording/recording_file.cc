/*
 * Reads a finished AVI recording back into memory, one stream and one chunk at a time, and turns
 * what it holds into values tests can compare. Video becomes RGBA pictures, MS ADPCM blocks yield
 * their verbatim header samples and frame counts, and ffmpeg's mono decode of the file is measured
 * by peak, largest step and zero crossings over sample ranges. ReadRecording's StreamContents feed
 * the picture and sound helpers, while DecodedSound works from the path alone.
 */
#include "recording_file.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "AVI20/Read/Reader.h"
#include "AVI20/Read/Stream.h"
#include "Pelk/PelkH263.h"
#include "support/outside_tools.h"

namespace recording_test {

// Any failure returns early with opened false, keeping whatever streams and chunks were already
// gathered.
RecordingFile ReadRecording(const std::string& path) {
  RecordingFile file;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return file;
  try {
    AVI20::Read::Stream stream(in);
    AVI20::Read::Reader reader(stream);
    for (int s = 0; s < reader.NumStreams(); ++s) {
      StreamContents contents;
      contents.info = reader.StreamInfo(s);
      AVI20::Read::MediaStreamReader chunks = reader.StreamReader(s);
      for (unsigned int i = 0; i < chunks.NumFrames(); ++i) {
        Chunk chunk;
        chunk.bytes.resize(chunks.FrameSize(i));
        // A zero-size chunk is kept as an empty chunk without a read.
        if (!chunk.bytes.empty() && !chunks.ReadFrameData(i, chunk.bytes.data())) return file;
        chunk.keyframe = chunks.IsKeyframe(i);
        contents.chunks.push_back(std::move(chunk));
      }
      file.streams.push_back(std::move(contents));
    }
  } catch (const std::exception&) {
    return file;
  }
  // Reached only after every chunk of every stream was read.
  file.opened = true;
  return file;
}

std::vector<std::vector<uint8_t>> DecodePictures(const StreamContents& video, int width,
                                                 int height) {
  jyv::PelkH263 decoder(0, 0, false);
  decoder.init(width, height, width * 4, jyv::PIXEL_FORMAT_RGBA);
  // One picture buffer lasts across all chunks and a copy is pushed after each decode, so
  // pictures[i] is whatever the buffer holds after chunk i.
  std::vector<uint8_t> picture(size_t(width) * height * 4, 0);
  std::vector<std::vector<uint8_t>> pictures;
  for (const Chunk& chunk : video.chunks) {
    decoder.decompressFrame(chunk.bytes.data(), chunk.bytes.size(), picture.data(), picture.size());
    pictures.push_back(picture);
  }
  return pictures;
}

std::vector<int16_t> BlockHeaderSamples(const std::vector<uint8_t>& block, int channels) {
  // Per channel: predictor (1 byte each), delta (2 bytes each), then
  // sample 1 (2 bytes each) and sample 2 (2 bytes each); sample 2 plays first.
  auto word = [&](size_t offset) {
    int16_t v;
    std::memcpy(&v, &block[offset], 2);
    return v;
  };
  // With 2 channels, the predictors take 2 bytes and the deltas 4, so sample 1 starts at byte 6
  // and sample 2 at byte 10.
  const size_t sample1 = size_t(channels) * 3, sample2 = size_t(channels) * 5;
  std::vector<int16_t> samples;
  for (int c = 0; c < channels; ++c) samples.push_back(word(sample2 + 2 * c));
  for (int c = 0; c < channels; ++c) samples.push_back(word(sample1 + 2 * c));
  return samples;
}

size_t FramesPerBlock(const StreamContents& sound) {
  uint16_t per_block = 0;
  // Needs at least two bytes of extra format data.
  std::memcpy(&per_block, sound.info._WaveFormat._Extra.data(), 2);
  return per_block;
}

size_t SoundFrames(const StreamContents& sound) {
  // Counts whole blocks, so the last block's padding is included.
  return sound.chunks.size() * FramesPerBlock(sound);
}

std::vector<int16_t> DecodedSound(const std::string& path) {
  const vantle_test::CommandResult decoded = vantle_test::RunCommand(
      {"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-f", "s16le", "-"});
  EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
  // An odd trailing byte is dropped.
  std::vector<int16_t> samples(decoded.out.size() / 2);
  std::memcpy(samples.data(), decoded.out.data(), samples.size() * 2);
  return samples;
}

int Peak(const std::vector<int16_t>& samples, size_t from, size_t to) {
  int most = 0;
  for (size_t i = from; i < to && i < samples.size(); ++i)
    most = std::max(most, std::abs(int(samples[i])));
  return most;
}

int LargestStep(const std::vector<int16_t>& samples, size_t from, size_t to) {
  int most = 0;
  // Starting at 1 or later keeps i - 1 from wrapping below zero.
  for (size_t i = std::max<size_t>(from, 1); i < to && i < samples.size(); ++i)
    most = std::max(most, std::abs(int(samples[i]) - int(samples[i - 1])));
  return most;
}

double ToneFrequency(const std::vector<int16_t>& samples, size_t from, size_t to, int rate) {
  int crossings = 0;
  // Unlike Peak, `to` is not clamped, so it must not exceed samples.size(); a 440 Hz tone over
  // 44100 samples at 44100 Hz gives about 440 crossings, hence 440.
  for (size_t i = from + 1; i < to; ++i) crossings += samples[i - 1] < 0 && samples[i] >= 0;
  return crossings * double(rate) / double(to - from);
}

std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> names;
  // Names come in directory iteration order, which is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

}  // namespace recording_test
