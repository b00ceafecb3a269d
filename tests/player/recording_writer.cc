/*
 * Builds AVI recordings for player tests from a plan, with RGBA test pictures coded by PelkH263 as
 * video and sound given as prebuilt chunks, a sine tone in PCM, or MSADPCM blocks. WriteRecording
 * creates the file, adds the video stream before the sound stream, calls Start, then writes all
 * video chunks followed by all sound chunks. It finalizes only when the plan is finished and
 * otherwise just flushes. The other public helpers let checks work out what was written:
 * PictureIndex and TestPicture give a frame's expected picture, ClosestTestPicture maps decoded
 * pixels back to a frame, Counting and CountedFrame carry frame numbers in samples, and
 * VideoChunkPosition finds a video chunk in the file.
 */
#include "recording_writer.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "AVI20/Read/Reader.h"
#include "AVI20/Types.h"
#include "AVI20/Write/Writer.h"
#include "MSADPCM/Encoder.h"
#include "Pelk/PelkH263.h"

namespace player_test {

namespace {

// Encoder observer that writes each encoded MSADPCM block as one keyframe chunk on the sound
// stream.
class ChunkWriter final : public MSADPCM::IEncoderObserver {
 public:
  explicit ChunkWriter(AVI20::Write::MediaStreamWriter stream) : stream_(stream) {}
  void OnMSADPCMBlockEncoded(const uint8_t* block, int size) override {
    // The write comes before the && so every block is still written after a failure, while good_
    // stays false from then on.
    good_ = stream_.WriteFrame(block, static_cast<unsigned int>(size), true) && good_;
  }
  bool good() const { return good_; }

 private:
  AVI20::Write::MediaStreamWriter stream_;
  bool good_ = true;
};

// Writes exactly video.frames chunks, one per frame index; a failed codec init returns false
// before anything is written.
bool WriteVideo(AVI20::Write::MediaStreamWriter stream, const VideoPlan& video) {
  jyv::PelkH263 codec(video.level, video.level, true);
  if (codec.init(video.width, video.height, video.width * 4, jyv::PIXEL_FORMAT_RGBA) != 0)
    return false;
  std::vector<uint8_t> out(jyv::PelkH263::requiredEncodeBufferSize(video.width, video.height));
  // As the recorder does: each coded frame is coded while the next coded
  // frame is shown as the one to come (look-ahead mode), and the frames in
  // between are one-byte no-change chunks written before the next coded one.
  std::vector<int> coded;
  // Frame k is coded only when PictureIndex maps it to itself; with keyframeInterval 0 and
  // unchanged {2,3}, frames 0, 1 and 4 onward are coded.
  for (int k = 0; k < video.frames; ++k) {
    if (PictureIndex(video, k) == k) coded.push_back(k);
  }
  bool good = true;
  int written = 0;
  for (size_t n = 0; n < coded.size(); ++n) {
    const int k = coded[n];
    const std::vector<uint8_t> current = TestPicture(video.width, video.height, k);
    // The last coded frame has no look-ahead picture, so the codec gets a null pointer and size
    // zero.
    const std::vector<uint8_t> next = n + 1 < coded.size()
                                          ? TestPicture(video.width, video.height, coded[n + 1])
                                          : std::vector<uint8_t>();
    const uint8_t noChange = 0;
    // Fills the unchanged indexes since the previous coded frame with one-byte non-key chunks,
    // keeping chunk n equal to frame n.
    for (; written < k; ++written) good = stream.WriteFrame(&noChange, 1, false) && good;
    const bool keyframe = IsKeyframe(video, k);
    // Must come before compressFrame so this frame is the one coded as a keyframe.
    if (keyframe) codec.forceNextFrameToBeAKeyframe();
    const size_t size = codec.compressFrame(next.empty() ? nullptr : next.data(), next.size(),
                                            current.data(), out.data(), out.size());
    good = stream.WriteFrame(out.data(), static_cast<unsigned int>(size), keyframe) && good;
    written = k + 1;
  }
  const uint8_t noChange = 0;
  // Unchanged frames after the last coded one still need their chunks.
  for (; written < video.frames; ++written) good = stream.WriteFrame(&noChange, 1, false) && good;
  return good;
}

// Prebuilt chunks take priority over the ADPCM flag, which takes priority over plain PCM from
// ToneSamples.
bool WriteSound(AVI20::Write::MediaStreamWriter stream, const SoundPlan& sound,
                const MSADPCM::WAVEFORMATEX_ADPCM& adpcm) {
  if (!sound.chunks.empty()) {
    bool good = true;
    for (const std::vector<uint8_t>& chunk : sound.chunks) {
      good = stream.WriteFrame(chunk.data(), static_cast<unsigned int>(chunk.size()), true) && good;
    }
    return good;
  }
  const std::vector<int16_t> samples = ToneSamples(sound);
  if (sound.adpcm) {
    ChunkWriter chunks(stream);
    MSADPCM::Encoder encoder(adpcm, &chunks);
    // The length is in bytes, two per int16 sample.
    encoder.Encode(samples.data(), static_cast<int>(samples.size() * 2));
    encoder.Flush();
    return chunks.good();
  }
  // A tenth of a second in samples across channels: 44100 Hz stereo gives 4410 * 2 = 8820 samples,
  // or 17640 bytes per chunk.
  const size_t chunk = static_cast<size_t>(sound.sampleRate / 10) * sound.channels;
  bool good = true;
  for (size_t at = 0; at < samples.size(); at += chunk) {
    // The final chunk may be shorter than the others.
    const size_t n = std::min(chunk, samples.size() - at);
    good = stream.WriteFrame(samples.data() + at, static_cast<unsigned int>(n * 2), true) && good;
  }
  return good;
}

}  // namespace

bool IsKeyframe(const VideoPlan& video, int k) {
  // With interval 12, frames 0, 12, 24 are keyframes; with no positive interval only frame 0 is.
  return video.keyframeInterval > 0 ? k % video.keyframeInterval == 0 : k == 0;
}

int PictureIndex(const VideoPlan& video, int k) {
  while (!IsKeyframe(video, k) && video.unchanged.count(k)) --k;
  return k;
}

// Red grows left to right, green top to bottom, blue is 60 + k % 150, and an 8x8 block moves 7
// pixels right and 3 down per frame, wrapping; at width 64 and k = 10 the block starts at x = 70 %
// 56 = 14.
std::vector<uint8_t> TestPicture(int width, int height, int k) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  const int blockX = (k * 7) % std::max(width - 8, 1);
  const int blockY = (k * 3) % std::max(height - 8, 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      const bool inBlock = x >= blockX && x < blockX + 8 && y >= blockY && y < blockY + 8;
      p[0] = inBlock ? 230 : static_cast<uint8_t>(40 + 160 * x / std::max(width - 1, 1));
      p[1] = inBlock ? 200 : static_cast<uint8_t>(60 + 120 * y / std::max(height - 1, 1));
      p[2] = inBlock ? 40 : static_cast<uint8_t>(60 + k % 150);
      p[3] = 255;
    }
  }
  return rgba;
}

// Sums absolute red, green and blue differences against test pictures 0 to frames - 1 and returns
// the lowest; ties keep the earlier index and frames <= 0 gives -1. step is the byte distance
// between pixels, bgr swaps which bytes are read as red and blue, alpha is ignored.
int ClosestTestPicture(const uint8_t* pixels, int step, bool bgr, int width, int height,
                       int frames) {
  int closest = -1;
  double closestError = 0;
  for (int k = 0; k < frames; ++k) {
    const std::vector<uint8_t> rgba = TestPicture(width, height, k);
    double error = 0;
    const uint8_t* p = pixels;
    for (size_t i = 0; i < rgba.size(); i += 4, p += step) {
      error += std::abs(rgba[i] - p[bgr ? 2 : 0]) + std::abs(rgba[i + 1] - p[1]) +
               std::abs(rgba[i + 2] - p[bgr ? 0 : 2]);
    }
    if (closest < 0 || error < closestError) {
      closest = k;
      closestError = error;
    }
  }
  return closest;
}

std::vector<int16_t> ToneSamples(const SoundPlan& sound) {
  // Every channel of a frame gets the same value, a sine with amplitude 12000.
  const size_t frames = static_cast<size_t>(std::lround(sound.seconds * sound.sampleRate));
  std::vector<int16_t> samples(frames * sound.channels);
  const double step = 2.0 * M_PI * sound.frequency / sound.sampleRate;
  for (size_t i = 0; i < frames; ++i) {
    const auto value = static_cast<int16_t>(std::lround(12000.0 * std::sin(step * i)));
    for (int c = 0; c < sound.channels; ++c) samples[i * sound.channels + c] = value;
  }
  return samples;
}

// One second of 44100 Hz stereo PCM per pitch, stored as ten 4410-frame chunks, with the phase
// restarting at zero each second.
SoundPlan Beeps(const std::vector<double>& pitches) {
  SoundPlan sound = Tone(44100, 2, static_cast<double>(pitches.size()), 0, false);
  const int chunkFrames = 4410;  // a tenth of a second, as the recorder writes PCM
  for (size_t second = 0; second < pitches.size(); ++second) {
    const double step = 2.0 * M_PI * pitches[second] / 44100.0;
    for (int at = 0; at < 44100; at += chunkFrames) {
      std::vector<int16_t> samples(static_cast<size_t>(chunkFrames) * 2);
      for (int i = 0; i < chunkFrames; ++i) {
        const auto value = static_cast<int16_t>(std::lround(12000.0 * std::sin(step * (at + i))));
        samples[2 * i] = samples[2 * i + 1] = value;
      }
      const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
      // The chunk holds the samples' in-memory bytes, which WriteSound writes unchanged.
      sound.chunks.emplace_back(bytes, bytes + samples.size() * 2);
    }
  }
  return sound;
}

// Each stereo frame i stores its own index: left is the low 16 bits and right is the high bits
// plus one, so right is at least 1.
SoundPlan Counting(double seconds) {
  SoundPlan sound = Tone(44100, 2, seconds, 0, false);
  const int64_t frames = std::lround(seconds * 44100);
  const int chunkFrames = 4410;  // a tenth of a second, as the recorder writes PCM
  for (int64_t at = 0; at < frames; at += chunkFrames) {
    std::vector<int16_t> samples;
    for (int64_t i = at; i < std::min<int64_t>(at + chunkFrames, frames); ++i) {
      // Casting through uint16 lets values above 32767 wrap into negative int16; CountedFrame
      // casts back to uint16 to recover them.
      samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(i & 0xFFFF)));
      samples.push_back(static_cast<int16_t>((i >> 16) + 1));
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    sound.chunks.emplace_back(bytes, bytes + samples.size() * 2);
  }
  return sound;
}

// Right <= 0, as in silence, means no counted frame; otherwise (4464, 2) gives (1 << 16) | 4464 =
// 70000.
int64_t CountedFrame(int16_t left, int16_t right) {
  if (right <= 0) return -1;
  return (int64_t{right - 1} << 16) | static_cast<uint16_t>(left);
}

bool WriteRecording(const std::string& path, const RecordingPlan& plan) {
  // Opening for in and out with trunc creates or empties the file.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  if (!file) return false;
  AVI20::Write::Stream stream(file);
  AVI20::Write::Writer writer(stream);
  AVI20::Write::MediaStreamWriter video, sound;
  if (plan.video) {
    video = writer.AddMediaStream(plan.video->width, plan.video->height, 24, AVI20::FCC("jyv2"), 0,
                                  plan.video->fps);
  }
  // Declared outside the if so the same format block is passed on to WriteSound.
  MSADPCM::WAVEFORMATEX_ADPCM adpcm;
  if (plan.sound) {
    const SoundPlan& s = *plan.sound;
    if (s.adpcm) adpcm = MSADPCM::WAVEFORMATEX_ADPCM(s.sampleRate, s.channels);
    const AVI20::WaveFormatEx format = s.formatOverride ? *s.formatOverride
                                       : s.adpcm
                                           ? AVI20::WaveFormatEx(&adpcm, sizeof adpcm)
                                           : AVI20::WaveFormatEx::PCM(s.sampleRate, 16, s.channels);
    sound = writer.AddMediaStream(format);
  }
  // Both streams must be added before Start, and frames written only after it.
  writer.Start();
  bool good = true;
  if (plan.video) good = WriteVideo(video, *plan.video) && good;
  if (plan.sound) good = WriteSound(sound, *plan.sound, adpcm) && good;
  // An unfinished plan leaves the file without Finalize, so tests can read a recording cut off
  // mid-write.
  if (!plan.finished) return good && stream.Flush();
  // Finalize is called first so it runs even when frame writes failed.
  return writer.Finalize() == AVI20::Write::Status::Ok && good && writer.IsGood();
}

// Returns 0 when the file cannot be opened, otherwise the reader's file position for video chunk
// k.
uint64_t VideoChunkPosition(const std::string& path, int k) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return 0;
  AVI20::Read::Stream stream(file);
  AVI20::Read::Reader reader(stream);
  return reader.FirstVideoStreamReader().FrameStreamPos(static_cast<unsigned int>(k));
}

}  // namespace player_test
