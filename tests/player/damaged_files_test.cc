// Recordings that are cut short, damaged, or written by another program load
// and play cleanly, or fail to load with a clear error; nothing crashes,
// reads out of bounds or runs undefined behaviour (checked under the
// sanitizers).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AVI20/Read/Reader.h"
#include "AVI20/Read/Stream.h"
#include "player/playback_thread.h"
#include "player_fixture.h"
#include "support/outside_tools.h"

namespace {

using player_test::RecordingPlan;
using player_test::Tone;
using Bytes = std::vector<uint8_t>;

// Collects what a load hands back. ReceiveAudio reads `data` as 16-bit samples, so a chunk of
// `size` bytes adds size / 2 of them. MediaLoadError is ignored because the tests read the load's
// outcome from the Result that DoLoadEx fills.
struct Receiver : MediaInfoReceiverInterface, AudioSampleReceiverInterface {
  void MediaInfoLoaded(const MediaInfo& loaded) override { info = loaded; }
  void MediaLoadError(Result) override {}
  void ReceiveAudio(uint64_t, uint32_t size, const uint8_t* data) override {
    const auto* samples = reinterpret_cast<const int16_t*>(data);
    sound.insert(sound.end(), samples, samples + size / 2);
    ++chunks;
  }
  MediaInfo info;
  std::vector<int16_t> sound;
  int chunks = 0;
};

// A file that cannot be opened yields an empty vector, because the iterator over a failed stream
// starts at its end.
Bytes ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), {});
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, before the
// next load opens the file.
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The byte ranges of every chunk with one of these ids (header and data).
std::vector<std::pair<size_t, size_t>> Chunks(const Bytes& file,
                                              const std::vector<std::string>& ids) {
  // Every byte offset is tried for every id, so an id that turns up by chance inside data counts
  // too. The end is clamped to the file, so a large size field never reaches past it; "strh" at
  // 100 with size 56 gives (100, 164).
  std::vector<std::pair<size_t, size_t>> found;
  for (const std::string& id : ids) {
    for (size_t at = 0; at + 8 <= file.size(); ++at) {
      if (std::memcmp(&file[at], id.data(), 4) != 0) continue;
      uint32_t size;
      std::memcpy(&size, &file[at + 4], 4);
      found.emplace_back(at, std::min<size_t>(file.size(), at + 8 + size));
    }
  }
  return found;
}

class DamagedFilesTest : public PlayerFixture {
 protected:
  // Loads the file with a fresh player and plays all of it: every frame,
  // then the sound in the clock's chunks (at least `seconds` of it). Returns
  // the outcome of the load.
  Result LoadAndPlay(const std::string& name, Receiver& receiver, Bitmap32& frame,
                     double seconds = 0) {
    // A fresh player for each call, so no frames or state carry over from the previous file.
    PlaybackThread player;
    Result out;
    player.DoLoadEx(0, name, &receiver, out);
    // A refused load plays nothing; the caller checks the code.
    if (out.code != none) return out;
    const MediaInfo& info = receiver.info;
    EXPECT_TRUE(std::isfinite(info.duration) && info.duration >= 0);
    EXPECT_TRUE(std::isfinite(info.fps) && info.fps >= 0);
    // At most 400 frames, so a damaged header claiming a huge frame count cannot make the loop run
    // on and on.
    for (int k = 0; k < std::min(info.frameCount, 400); ++k) player.GrabResizedFrameSync(k, frame);
    // Duration is capped at 30 s but raised to `seconds`; a NaN duration fails the min and max
    // comparisons and keeps 30 or `seconds`.
    const double played = std::max(std::min(info.duration, 30.0), seconds);
    // At 176400 bytes a second plus one extra chunk: 3.0 s gives end 546848, so 31 requests, at 0,
    // 17648, ... 529440.
    const uint64_t end = static_cast<uint64_t>(played * 176400) + 17648;
    for (uint64_t position = 0; position < end; position += 17648) {
      player.DoRequestAudio(0, position, 17648, &receiver);
    }
    return out;
  }

  // Drains the errors the player posted to the page; only invalid-frame and
  // resampler errors may appear.
  void ExpectOnlyPlaybackErrors() {
    // Lets the replies the player posted reach the page before they are read.
    pp_stub::RunUntilIdle();
    for (const std::string& reply : Replies()) {
      EXPECT_NE(reply.find("\"errorCode\":\"playbackError\""), std::string::npos) << reply;
    }
    // Empties the replies so the next check sees only new ones.
    Clear();
  }
};

TEST_F(DamagedFilesTest, ARecordingCutAnywherePlaysItsIntactPrefixOrFailsToLoad) {
  Record("whole.avi", {player_test::Picture(64, 32, 30, 10, 8), Tone(8000, 1, 3.0)});
  const Bytes whole = ReadFile(dir_.File("whole.avi"));

  // The pictures of the whole recording, and where each frame's chunk ends.
  Receiver full_receiver;
  Bitmap32 full_frame(pp::Size(64, 32));
  std::vector<Bytes> pictures;
  std::vector<uint64_t> frame_ends;
  {
    PlaybackThread player;
    Result out;
    player.DoLoadEx(0, "whole.avi", &full_receiver, out);
    ASSERT_EQ(out.code, none);
    for (int k = 0; k < 30; ++k) {
      ASSERT_TRUE(player.GrabResizedFrameSync(k, full_frame));
      pictures.emplace_back(full_frame.pixels(), full_frame.pixels() + 64 * 32 * 4);
    }
    // Frame end offsets come straight from the AVI reader, independent of the player, to decide
    // which frames lie wholly before a cut.
    std::ifstream file(dir_.File("whole.avi"), std::ios::binary);
    AVI20::Read::Stream stream(file);
    AVI20::Read::Reader reader(stream);
    AVI20::Read::MediaStreamReader frames = reader.FirstVideoStreamReader();
    for (unsigned k = 0; k < 30; ++k)
      frame_ends.push_back(frames.FrameStreamPos(k) + frames.FrameSize(k));
  }

  int loaded = 0, refused = 0;
  // About 97 cuts evenly over the file, starting with the empty one; the max keeps the step at 1
  // or more for a file under 97 bytes.
  for (size_t cut = 0; cut < whole.size(); cut += std::max<size_t>(whole.size() / 97, 1)) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << whole.size());
    WriteFile(dir_.File("cut.avi"), Bytes(whole.begin(), whole.begin() + cut));
    Receiver receiver;
    Bitmap32 frame(pp::Size(64, 32));
    PlaybackThread player;
    Result out;
    player.DoLoadEx(0, "cut.avi", &receiver, out);
    // A refused cut must fail exactly as a missing file does.
    if (out.code != none) {
      EXPECT_EQ(out.code, fileIoError);
      EXPECT_STREQ(out.details, "Failed to load file: cut.avi");
      ++refused;
      continue;
    }
    ++loaded;
    // Every frame whose chunk lies before the cut shows what the whole
    // recording shows.
    for (int k = 0; k < receiver.info.frameCount && frame_ends[k] <= cut; ++k) {
      ASSERT_TRUE(player.GrabResizedFrameSync(k, frame)) << "frame " << k;
      ASSERT_EQ(0, std::memcmp(frame.pixels(), pictures[k].data(), pictures[k].size()))
          << "frame " << k;
    }
    // Every frame and four seconds of sound are requested even past the cut; only playbackError
    // replies may come of it.
    for (int k = 0; k < receiver.info.frameCount; ++k) player.GrabResizedFrameSync(k, frame);
    for (uint64_t position = 0; position < 4 * 176400; position += 17648)
      player.DoRequestAudio(0, position, 17648, &receiver);
  }
  // Both outcomes must occur, so the sweep reaches cuts on each side of what loading needs.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
  ExpectOnlyPlaybackErrors();
}

TEST_F(DamagedFilesTest, RandomBytesInTheHeadersAndIndexesNeverCrashTheLoad) {
  Record("whole.avi", {player_test::Picture(48, 32, 12, 10, 4), Tone(22050, 2, 1.0)});
  const Bytes whole = ReadFile(dir_.File("whole.avi"));
  // Chunks also finds byte runs that only look like these ids, and damage falls on them too.
  const auto headers = Chunks(whole, {"avih", "strh", "strf", "indx", "ix00", "ix01", "idx1"});
  ASSERT_GE(headers.size(), 7u);

  // A fixed seed makes each variant reproducible under its trace number.
  std::mt19937 random(20240611);
  for (int variant = 0; variant < 300; ++variant) {
    SCOPED_TRACE(testing::Message() << "variant " << variant);
    Bytes damaged = whole;
    const auto& chunk = headers[random() % headers.size()];
    for (int n = 1 + random() % 4; n > 0; --n) {
      // The range is never empty: a chunk is found only where 8 header bytes fit, so the modulo
      // never divides by zero.
      const size_t at = chunk.first + random() % (chunk.second - chunk.first);
      // Every third variant writes 0xFF, pushing sizes and counts to their maxima; the rest write
      // random bytes.
      damaged[at] = static_cast<uint8_t>(variant % 3 == 0 ? 0xFF : random());
    }
    WriteFile(dir_.File("damaged.avi"), damaged);
    Receiver receiver;
    Bitmap32 frame(pp::Size(48, 32));
    const Result out = LoadAndPlay("damaged.avi", receiver, frame);
    if (out.code != none) {
      EXPECT_TRUE(out.code == fileIoError || out.code == playbackError) << out.details;
    }
    ExpectOnlyPlaybackErrors();
  }
}

// Runs ffmpeg with these arguments to make `path`.
void Ffmpeg(const std::vector<std::string>& arguments, const std::string& path) {
  // "-v error" keeps ffmpeg quiet except for errors, "-y" overwrites an output left by an earlier
  // case, and the path goes last as the output.
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back(path);
  const vantle_test::CommandResult run = vantle_test::RunCommand(argv);
  // Because this is an ASSERT in a helper, a failure returns from Ffmpeg only; the message carries
  // ffmpeg's stderr.
  ASSERT_EQ(run.exit_code, 0) << run.err;
}

TEST_F(DamagedFilesTest, FilesWrittenByAnotherProgramLoadCleanlyOrFailCleanly) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  const std::vector<std::string> picture = {"-f", "lavfi", "-i",
                                            "testsrc=size=64x48:rate=10:duration=1"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  };
  // The ADPCM case has no picture input, so that file holds sound alone.
  const Case cases[] = {
      {"mjpeg_pcm48k.avi",
       with(picture, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                      "-c:v", "mjpeg", "-c:a", "pcm_s16le"})},
      {"adpcm8k.avi",
       {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=1", "-ac", "1", "-c:a",
        "adpcm_ms"}},
      {"raw_pcm22k.avi",
       with(picture, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=1", "-ac",
                      "2", "-c:v", "rawvideo", "-pix_fmt", "bgr24", "-c:a", "pcm_s16le"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ffmpeg(c.arguments, dir_.File(c.name));
    Receiver receiver;
    Bitmap32 frame(pp::Size(64, 48));
    const Result out = LoadAndPlay(c.name, receiver, frame);
    // Files of this size carry only the AVI 1.0 index, without the OpenDML
    // super index the reader needs; the load then fails like a missing file.
    if (out.code != none) {
      EXPECT_EQ(out.code, fileIoError);
      EXPECT_EQ(std::string(out.details), std::string("Failed to load file: ") + c.name);
    }
  }
  ExpectOnlyPlaybackErrors();
}

// The blocks and format record of a WAV file of Microsoft ADPCM.
player_test::SoundPlan AdpcmFromWav(const Bytes& wav) {
  player_test::SoundPlan sound;
  uint16_t blockAlign = 0;
  // Chunks start after the 12-byte RIFF header and WAVE tag.
  for (size_t at = 12; at + 8 <= wav.size();) {
    uint32_t size;
    std::memcpy(&size, &wav[at + 4], 4);
    const std::string id(reinterpret_cast<const char*>(&wav[at]), 4);
    if (id == "fmt ") {
      sound.formatOverride = AVI20::WaveFormatEx(&wav[at + 8], size);
      blockAlign = sound.formatOverride->_Format.nBlockAlign;
    } else if (id == "data" && blockAlign) {
      // Each block is nBlockAlign bytes; the last one is cut short where the file ends.
      for (size_t block = at + 8; block < at + 8 + size && block < wav.size(); block += blockAlign)
        sound.chunks.emplace_back(wav.begin() + block,
                                  wav.begin() + std::min<size_t>(block + blockAlign, wav.size()));
    }
    // RIFF pads odd-sized chunks to an even length: size 51 advances by 8 + 51 + 1 = 60.
    at += 8 + size + (size & 1);
  }
  return sound;
}

TEST_F(DamagedFilesTest, ADPCMFromAnotherEncoderPlaysAtItsPitch) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  for (const auto& format : {std::make_pair(8000, 1), std::make_pair(22050, 2)}) {
    SCOPED_TRACE(testing::Message() << format.first << " Hz, " << format.second << " channels");
    const std::string wav = dir_.File("tone.wav");
    Ffmpeg({"-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=" + std::to_string(format.first) + ":duration=1.5",
            "-ac", std::to_string(format.second), "-c:a", "adpcm_ms"},
           wav);
    // The other encoder's blocks (of another size than ours) in a recording.
    const player_test::SoundPlan sound = AdpcmFromWav(ReadFile(wav));
    ASSERT_FALSE(sound.chunks.empty());
    Record("foreign.avi", {std::nullopt, sound});
    Receiver receiver;
    Bitmap32 frame(pp::Size(8, 8));
    // (Its stream header, from the other encoder's byte rate, claims less
    // time than the blocks hold.)
    ASSERT_EQ(LoadAndPlay("foreign.avi", receiver, frame, 1.5).code, none);
    ASSERT_GE(receiver.sound.size(), 88200u);
    // Counts rises from below -2000 to above 2000; the gap between the thresholds keeps ripples
    // near zero from counting, so each cycle of the tone counts once.
    int rises = 0;
    bool low = false;
    // 88200 samples make a second at 176400 bytes a second; stepping by 2 follows one of the two
    // interleaved channels, and 440 Hz gives 440 rises.
    for (size_t i = 0; i < 88200; i += 2) {
      if (receiver.sound[i] < -2000) low = true;
      if (low && receiver.sound[i] > 2000) {
        low = false;
        ++rises;
      }
    }
    EXPECT_NEAR(rises, 440, 4) << "a second of the tone";
  }
  // Run once after both formats, so replies from either format are checked.
  ExpectOnlyPlaybackErrors();
}

}  // namespace
