// Writes recordings for the player's tests the way the recorder lays them
// out: a "jyv2" video stream coded in look-ahead mode with keyframes at an
// interval (and one-byte no-change chunks where asked), and a sound stream of
// a sine tone in Microsoft ADPCM (one block per chunk) or plain 16-bit PCM.
#ifndef TESTS_PLAYER_RECORDING_WRITER_H_
#define TESTS_PLAYER_RECORDING_WRITER_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AVI20/WaveFormatEx.h"

namespace player_test {

struct VideoPlan {
  int width = 64;
  int height = 32;
  int fps = 10;
  int frames = 20;
  int keyframeInterval = 5;  // frames 0, K, 2K, ... are keyframes
  int level = 2;             // the codec's quantisation level
  // Frames that repeat the picture before them, written as the one-byte
  // no-change chunk (keyframes are always coded).
  std::set<int> unchanged;
};

struct SoundPlan {
  int sampleRate = 22050;
  int channels = 1;
  double seconds = 2.0;
  double frequency = 1000.0;
  bool adpcm = true;  // else 16-bit PCM in chunks of a tenth of a second
  // Used as the stream's format instead of the one the fields above give
  // (the samples are still coded as those fields say).
  std::optional<AVI20::WaveFormatEx> formatOverride;
  // Written as the stream's chunks instead of the tone, when not empty.
  std::vector<std::vector<uint8_t>> chunks;
};

// A video stream of test pictures.
inline VideoPlan Picture(int width, int height, int frames, int fps = 10,
                         int keyframeInterval = 5) {
  VideoPlan video;
  video.width = width;
  video.height = height;
  video.frames = frames;
  video.fps = fps;
  video.keyframeInterval = keyframeInterval;
  return video;
}

// A tone of the given format.
inline SoundPlan Tone(int sampleRate, int channels, double seconds = 2.0, double frequency = 1000.0,
                      bool adpcm = true) {
  SoundPlan sound;
  sound.sampleRate = sampleRate;
  sound.channels = channels;
  sound.seconds = seconds;
  sound.frequency = frequency;
  sound.adpcm = adpcm;
  return sound;
}

// 44100 Hz stereo 16-bit PCM, second k a steady tone of pitches[k], so that
// what plays tells which second of the recording it is.
SoundPlan Beeps(const std::vector<double>& pitches);

// 44100 Hz stereo 16-bit PCM whose every sample frame tells its own number,
// so that what plays tells the moment of the recording it is, to the
// sample: see CountedFrame.
SoundPlan Counting(double seconds);

// The number of the sample frame of a Counting recording that plays the
// samples `left` and `right`; -1 for silence.
int64_t CountedFrame(int16_t left, int16_t right);

struct RecordingPlan {
  std::optional<VideoPlan> video;
  std::optional<SoundPlan> sound;
  // False leaves the file as a session that never ended leaves it: every
  // chunk written, no size or index filled in.
  bool finished = true;
};

// Frame k of a recording: a smooth gradient with a block that moves with k,
// R, G, B, A rows of 4 * width bytes (A is 255).
std::vector<uint8_t> TestPicture(int width, int height, int k);

// Which of the test pictures 0 to frames - 1 `pixels` (width x height
// pixels of `step` bytes each, R, G, B first, or B, G, R when `bgr`) is
// closest to.
int ClosestTestPicture(const uint8_t* pixels, int step, bool bgr, int width, int height,
                       int frames);

// Whether frame k is coded as a keyframe.
bool IsKeyframe(const VideoPlan& video, int k);

// The picture frame k of the video shows: k, or that of the frame before it
// for a no-change frame.
int PictureIndex(const VideoPlan& video, int k);

// Sample i of the tone at the plan's rate, interleaved over its channels
// (every channel carries the same tone).
std::vector<int16_t> ToneSamples(const SoundPlan& sound);

// False when the file cannot be written.
bool WriteRecording(const std::string& path, const RecordingPlan& plan);

// Where the data of video frame k's chunk starts in a recording file; 0 when
// the file or the frame cannot be read.
uint64_t VideoChunkPosition(const std::string& path, int k);

}  // namespace player_test

#endif  // TESTS_PLAYER_RECORDING_WRITER_H_
