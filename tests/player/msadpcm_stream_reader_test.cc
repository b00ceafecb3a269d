/*
 * Tests for MSADPCMStreamReader, which presents an MSADPCM audio stream as 16-bit PCM. Each test
 * writes a sound-only recording and opens it through OpenFile, as the player does. The tests check
 * the decoded format the reader reports, while frame counts, sizes and duration stay those of the
 * ADPCM source. They check that byte reads at any offset agree with one whole-stream read, and
 * that malformed format records or a missing stream read as no sound.
 */
#include "msadpcm_stream_reader.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "AVI20/Read/Reader.h"
#include "AVI20/Read/Stream.h"
#include "recording_writer.h"
#include "support/temp_dir.h"

namespace {

using player_test::SoundPlan;

// A recording file opened with the AVI reader, as the player opens it.
struct OpenFile {
  // Members initialize in declaration order: the file, then the stream over it, then the reader
  // over the stream. Reordering them would hand a member an unconstructed one.
  explicit OpenFile(const std::string& path)
      : file(path, std::ios::binary), stream(file), reader(stream) {}
  std::ifstream file;
  AVI20::Read::Stream stream;
  AVI20::Read::Reader reader;
};

class MSADPCMStreamReaderTest : public ::testing::Test {
 protected:
  std::unique_ptr<OpenFile> Write(const SoundPlan& sound) {
    // Every call reuses the same path. The returned OpenFile keeps the file open for the reader's
    // whole life.
    const std::string path = dir_.File("sound.avi");
    EXPECT_TRUE(player_test::WriteRecording(path, {std::nullopt, sound}));
    return std::make_unique<OpenFile>(path);
  }

  vantle_test::TempDir dir_{"player-adpcm"};
};

TEST_F(MSADPCMStreamReaderTest, DescribesTheDecodedFormatAndCountsTheSourceInADPCMUnits) {
  struct Case {
    int rate, channels, blockAlign, pcmBytesPerBlock;
  };
  // Samples per block are (blockAlign - 7 * channels) * 2 / channels + 2. For example, 256 bytes
  // mono gives 500 samples, i.e. 1000 bytes, and 2048 bytes stereo gives 2036 frames, i.e. 8144
  // bytes.
  for (const Case& c : {Case{8000, 1, 256, 1000}, Case{8000, 2, 512, 2000},
                        Case{22050, 1, 512, 2024}, Case{44100, 2, 2048, 8144}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
    auto file = Write(player_test::Tone(c.rate, c.channels, 1.0, 440.0));
    const AVI20::Read::MediaStreamReader source = file->reader.FirstAudioStreamReader();
    MSADPCMStreamReader reader(source);
    ASSERT_TRUE(reader.IsValid());
    EXPECT_EQ(reader.NumPCMBytesPerBlock(), c.pcmBytesPerBlock);
    const AVI20::WAVEFORMATEX format = reader.StreamInfo()._WaveFormat._Format;
    // The reported format is plain PCM: tag 1, 16 bits, and 2 bytes per channel per sample frame.
    EXPECT_EQ(format.wFormatTag, 1);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(format.nChannels, c.channels);
    EXPECT_EQ(format.nSamplesPerSec, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(format.nBlockAlign, 2 * c.channels);
    EXPECT_EQ(format.nAvgBytesPerSec, static_cast<uint32_t>(2 * c.channels * c.rate));
    EXPECT_EQ(format.cbSize, 0);
    EXPECT_TRUE(reader.StreamInfo()._WaveFormat._Extra.empty());
    EXPECT_EQ(reader.StreamInfo()._StreamHeader.fccType, AVI20::FCC("auds"));
    EXPECT_EQ(reader.SourceWaveFormat().nBlockAlign, c.blockAlign);
    // The stream reader's other answers stay the ADPCM source's.
    EXPECT_EQ(reader.NumFrames(), source.NumFrames());
    EXPECT_EQ(reader.TotalBytes(), source.TotalBytes());
    EXPECT_EQ(reader.TotalBytes(),
              static_cast<unsigned long long>(source.NumFrames()) * c.blockAlign);
    EXPECT_EQ(reader.FrameSize(1), source.FrameSize(1));
    EXPECT_DOUBLE_EQ(reader.Duration(), source.Duration());
  }
}

TEST_F(MSADPCMStreamReaderTest, ReadsDecodedBytesFromAnyOffsetAcrossBlocks) {
  const SoundPlan sound = player_test::Tone(8000, 2, 1.0, 440.0);
  auto file = Write(sound);
  MSADPCMStreamReader reader(file->reader.FirstAudioStreamReader());
  ASSERT_TRUE(reader.IsValid());

  // The whole stream in one read: as many sample frames as were coded
  // (the last block is completed with silence) and close to the tone.
  const std::vector<int16_t> tone = player_test::ToneSamples(sound);
  // Leaves 4000 extra samples of room, so the read is limited by the stream and not by the buffer.
  std::vector<int16_t> all(tone.size() + 4000);
  const unsigned int total = reader.ReadBytes(0, static_cast<unsigned int>(all.size() * 2),
                                              reinterpret_cast<unsigned char*>(all.data()));
  ASSERT_GE(total, tone.size() * 2);
  // At 8000 Hz stereo with 256-byte blocks, each block decodes to 500 frames, i.e. 2000 bytes.
  EXPECT_EQ(total % 2000, 0u) << "whole blocks of 500 stereo frames";
  double signal = 0, noise = 0;
  for (size_t i = 0; i < tone.size(); ++i) {
    signal += double(tone[i]) * tone[i];
    noise += double(all[i] - tone[i]) * (all[i] - tone[i]);
  }
  // The ratio of tone power to decoding error must exceed 20 dB.
  EXPECT_GT(10 * std::log10(signal / noise), 20.0) << "decoded sound follows the tone (dB)";

  // Reads that start inside a block and cross into the next ones.
  for (unsigned long long offset : {0ull, 2ull, 1998ull, 2000ull, 3332ull, 7000ull}) {
    std::vector<unsigned char> piece(5000);
    ASSERT_EQ(reader.ReadBytes(offset, 5000, piece.data()), 5000u) << offset;
    EXPECT_EQ(
        0, std::memcmp(piece.data(), reinterpret_cast<unsigned char*>(all.data()) + offset, 5000))
        << offset;
  }
  // At the end: what is left, then nothing.
  std::vector<unsigned char> tail(5000);
  // A read near the end returns only the 100 bytes left; a read at the end returns 0.
  EXPECT_EQ(reader.ReadBytes(total - 100, 5000, tail.data()), 100u);
  EXPECT_EQ(reader.ReadBytes(total, 5000, tail.data()), 0u);
}

TEST_F(MSADPCMStreamReaderTest, AFormatWithoutRoomForSamplesReadsAsNoSound) {
  // Format records the recorder never writes, as a damaged file might hold.
  auto record = [](uint16_t channels, uint16_t blockAlign, uint16_t extra) {
    // Starts from a valid 8000 Hz mono record and then overwrites the fields under test.
    MSADPCM::WAVEFORMATEX_ADPCM format(8000, 1);
    format.nChannels = channels;
    format.nBlockAlign = blockAlign;
    format.cbSize = extra;
    std::vector<uint8_t> bytes(18 + extra, 0);
    // Copies no more than the struct holds, so with a large extra part the remaining bytes stay
    // zero.
    std::memcpy(bytes.data(), &format, std::min(bytes.size(), sizeof format));
    return AVI20::WaveFormatEx(bytes.data(), bytes.size());
  };
  struct Case {
    const char* what;
    AVI20::WaveFormatEx format;
  };
  const Case cases[] = {
      {"no channels", record(0, 256, 32)},
      {"three channels", record(3, 768, 32)},
      {"a block shorter than its header", record(1, 6, 32)},
      {"a stereo block shorter than its header", record(2, 12, 32)},
      {"no coefficient table", record(1, 256, 0)},
      {"a longer extra part", record(1, 256, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundPlan sound = player_test::Tone(8000, 1, 0.5, 440.0);
    sound.formatOverride = c.format;
    auto file = Write(sound);
    MSADPCMStreamReader reader(file->reader.FirstAudioStreamReader());
    EXPECT_FALSE(reader.IsValid());
    // Filled with 0xAA so that any write by the invalid reader would show.
    std::vector<unsigned char> bytes(4096, 0xAA);
    EXPECT_EQ(reader.ReadBytes(0, 4096, bytes.data()), 0u);
  }
}

TEST_F(MSADPCMStreamReaderTest, AReaderOverNoStreamIsInvalid) {
  auto file = Write(SoundPlan{});
  // The recording holds only sound, so the video stream reader wraps no stream.
  MSADPCMStreamReader reader(file->reader.FirstVideoStreamReader());  // there is none
  EXPECT_FALSE(reader.IsValid());
  unsigned char byte = 0;
  EXPECT_EQ(reader.ReadBytes(0, 1, &byte), 0u);
  EXPECT_EQ(reader.NumFrames(), 0u);
}

}  // namespace
