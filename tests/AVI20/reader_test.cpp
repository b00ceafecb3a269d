// Reading files back: stream records, frame tables, byte reads across
// chunks, keyframe lookup, durations, and the files the reader refuses.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>

#include "AVI20/Read/Reader.h"
#include "AVI20/Write/Writer.h"
#include "avi_test_support.h"

namespace {

using namespace AVI20;
using namespace avitest;

struct Chunk {
  int stream;
  Bytes data;
  bool keyframe;
};

struct Recipe {
  bool video = true;
  bool audio = true;
  WaveFormatEx audioFormat = AdpcmFormat44100Stereo();
  std::uint64_t segmentLimit = Write::Writer::kDefaultSegmentLimit;
  bool finalize = true;
};

// Writes `chunks` (stream 0 video when there is one, then audio) and returns
// the file's bytes.
Bytes Record(const Recipe& r, const std::vector<Chunk>& chunks) {
  MemFile file;
  Write::Stream stream(file);
  Write::Writer writer(stream);
  writer.SetSegmentLimit(r.segmentLimit);
  std::vector<Write::MediaStreamWriter> streams;
  if (r.video) streams.push_back(writer.AddMediaStream(320, 240, 24, FCC("jyv2"), 0, 30));
  if (r.audio) streams.push_back(writer.AddMediaStream(r.audioFormat));
  writer.Start();
  for (const Chunk& c : chunks)
    streams.at(std::size_t(c.stream))
        .WriteFrame(c.data.data(), unsigned(c.data.size()), c.keyframe);
  if (r.finalize) {
    EXPECT_EQ(writer.Finalize(), Write::Status::Ok);
  }
  stream.Flush();
  return file.data();
}

// A reader over bytes held in memory.
struct Opened {
  explicit Opened(Bytes bytes) : file(std::move(bytes)), stream(file) {}
  MemFile file;
  Read::Stream stream;
};

std::vector<Chunk> Interleaved(int videoFrames, int audioBlocks) {
  std::vector<Chunk> chunks;
  for (int i = 0, a = 0; i < videoFrames || a < audioBlocks; ++i) {
    if (a < audioBlocks) chunks.push_back({1, RandomBytes(2048, 5000 + a), true}), ++a;
    if (i < videoFrames)
      chunks.push_back({0, RandomBytes(std::size_t(700 + 13 * i), std::uint64_t(i)), i % 10 == 0});
  }
  return chunks;
}

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    recipe.segmentLimit = 250000;
    chunks = Interleaved(150, 100);
    bytes = Record(recipe, chunks);
    opened = std::make_unique<Opened>(bytes);
    reader = std::make_unique<Read::Reader>(opened->stream);
  }
  std::vector<const Chunk*> Of(int stream) const {
    std::vector<const Chunk*> out;
    for (const Chunk& c : chunks)
      if (c.stream == stream) out.push_back(&c);
    return out;
  }
  Recipe recipe;
  std::vector<Chunk> chunks;
  Bytes bytes;
  std::unique_ptr<Opened> opened;
  std::unique_ptr<Read::Reader> reader;
};

TEST_F(RoundTrip, StreamRecordsComeFromTheHeaderList) {
  ASSERT_EQ(reader->NumStreams(), 2);
  const Read::MediaStreamInfo video = reader->StreamInfo(0);
  EXPECT_TRUE(video.IsVideo());
  EXPECT_EQ(video._StreamHeader.fccHandler, FCC("jyv2"));
  EXPECT_EQ(video._StreamHeader.dwRate, 30u);
  EXPECT_EQ(video._StreamHeader.dwLength, 150u);
  EXPECT_EQ(video._BitmapInfo.biWidth, 320);
  EXPECT_EQ(video._BitmapInfo.biHeight, 240);
  EXPECT_EQ(video._WaveFormat._Format.wFormatTag, 0u);
  const Read::MediaStreamInfo audio = reader->StreamInfo(1);
  EXPECT_TRUE(audio.IsAudio());
  EXPECT_EQ(audio._WaveFormat._Format.nBlockAlign, 2048u);
  EXPECT_EQ(audio._WaveFormat._Extra, AdpcmFormat44100Stereo()._Extra);
  EXPECT_EQ(audio._BitmapInfo.biSize, 0u);
  EXPECT_EQ(audio._IndexChunk._Pos, 32602u);
  for (int outside : {-1, 2}) EXPECT_EQ(reader->StreamInfo(outside)._StreamHeader.fccType, 0u);
}

TEST_F(RoundTrip, FrameTablesMatchWhatWasWrittenInEverySegment) {
  const std::vector<std::uint64_t> indx = SuperIndexPositions(bytes);
  ASSERT_GE(U32(bytes, indx[0] + 12), 3u);  // several segments
  for (int s = 0; s < 2; ++s) {
    Read::MediaStreamReader r = reader->StreamReader(s);
    const std::vector<const Chunk*> written = Of(s);
    const std::vector<IndexedChunk> indexed = WalkIndex(bytes, indx[std::size_t(s)]);
    ASSERT_EQ(r.NumFrames(), written.size());
    std::uint64_t total = 0;
    for (unsigned i = 0; i < r.NumFrames(); ++i) {
      const Chunk& w = *written[i];
      EXPECT_EQ(r.FrameSize(i), w.data.size());
      EXPECT_EQ(r.FrameStreamPos(i), indexed[i].dataPos);
      EXPECT_EQ(r.IsKeyframe(i), s == 1 || w.keyframe);
      Bytes data(w.data.size());
      ASSERT_TRUE(r.ReadFrameData(i, data.data()));
      EXPECT_EQ(data, w.data);
      total += w.data.size();
    }
    EXPECT_EQ(r.TotalBytes(), total);
    const unsigned out = r.NumFrames();
    EXPECT_EQ(r.FrameSize(out), 0u);
    EXPECT_EQ(r.FrameStreamPos(out), 0u);
    EXPECT_FALSE(r.IsKeyframe(out));
    EXPECT_FALSE(r.ReadFrameData(out, nullptr));
    EXPECT_EQ(r.ReadBuffer(out), nullptr);
  }
}

TEST_F(RoundTrip, ReadBufferHoldsOneChunk) {
  Read::MediaStreamReader video = reader->FirstVideoStreamReader();
  Buffer* buffer = video.ReadBuffer(7);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(Bytes(buffer->Data(), buffer->Data() + buffer->Size()), Of(0)[7]->data);
  Read::MediaStreamReader::DeleteBuffer(buffer);
  EXPECT_EQ(buffer, nullptr);
  Read::MediaStreamReader::DeleteBuffer(buffer);  // null is fine
}

TEST_F(RoundTrip, AudioBlocksReadBackByByteOffset) {
  Read::MediaStreamReader audio = reader->FirstAudioStreamReader();
  const std::vector<const Chunk*> blocks = Of(1);
  Bytes block(2048);
  for (unsigned k : {0u, 1u, 57u, 99u}) {
    ASSERT_EQ(audio.ReadBytes(k * 2048ull, 2048, block.data()), 2048u) << k;
    EXPECT_EQ(block, blocks[k]->data) << k;
  }
}

TEST_F(RoundTrip, ReadBytesSpansChunksAndStopsAtTheEnd) {
  Read::MediaStreamReader video = reader->FirstVideoStreamReader();
  Bytes all;
  for (const Chunk* c : Of(0)) all.insert(all.end(), c->data.begin(), c->data.end());
  ASSERT_EQ(video.TotalBytes(), all.size());
  const std::uint64_t inChunk2 = 700 + 713 + 100;
  struct Case {
    std::uint64_t offset;
    unsigned len;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {0, 5000, 5000},  // across several chunks
      {inChunk2, 3000, 3000},
      {inChunk2, 0xffffffu, all.size() - inChunk2},  // to the end and no further
      {all.size() - 1, 10, 1},
      {all.size(), 10, 0},
      {all.size() + 1000, 10, 0},
      {123, 0, 0},
  };
  for (const Case& c : cases) {
    Bytes got(c.len);
    ASSERT_EQ(video.ReadBytes(c.offset, c.len, got.data()), c.expected) << c.offset;
    EXPECT_TRUE(
        std::equal(got.begin(), got.begin() + std::ptrdiff_t(c.expected),
                   all.begin() + std::ptrdiff_t(std::min<std::uint64_t>(c.offset, all.size()))))
        << c.offset;
  }
}

TEST_F(RoundTrip, DurationTakesTheLongestReaderMadeSoFar) {
  const double videoSeconds = 150 / 30.0, audioSeconds = 100 * 2048 / 44361.0;
  EXPECT_EQ(reader->Duration(), 0.0);
  Read::MediaStreamReader audio = reader->FirstAudioStreamReader();
  EXPECT_DOUBLE_EQ(audio.Duration(), audioSeconds);
  EXPECT_DOUBLE_EQ(reader->Duration(), audioSeconds);
  Read::MediaStreamReader video = reader->FirstVideoStreamReader();
  EXPECT_DOUBLE_EQ(video.Duration(), videoSeconds);
  EXPECT_DOUBLE_EQ(reader->Duration(), std::max(videoSeconds, audioSeconds));
}

TEST_F(RoundTrip, OutOfRangeStreamsGiveTheInvalidReader) {
  EXPECT_FALSE(reader->StreamReader(-1).IsValid());
  EXPECT_FALSE(reader->StreamReader(2).IsValid());
  EXPECT_TRUE(reader->StreamReader(1).IsValid());
}

TEST(Reader, InvalidReaderAnswersZeroToEverything) {
  Read::MediaStreamReader r;
  unsigned char byte = 7;
  EXPECT_FALSE(r.IsValid());
  EXPECT_EQ(r.NumFrames(), 0u);
  EXPECT_EQ(r.FrameSize(0), 0u);
  EXPECT_EQ(r.FrameStreamPos(0), 0u);
  EXPECT_FALSE(r.ReadFrameData(0, &byte));
  EXPECT_EQ(r.ReadBytes(0, 1, &byte), 0u);
  EXPECT_EQ(r.TotalBytes(), 0u);
  EXPECT_EQ(r.ReadBuffer(0), nullptr);
  EXPECT_EQ(r.StreamInfo()._StreamHeader.fccType, 0u);
  EXPECT_EQ(r.StreamInfo()._BitmapInfo.biSize, 0u);
  EXPECT_FALSE(r.IsKeyframe(0));
  EXPECT_EQ(r.KeyframeAtOrBefore(5), 0u);
  EXPECT_EQ(r.Duration(), 0.0);
  EXPECT_EQ(byte, 7);
  Read::Reader none;
  EXPECT_EQ(none.NumStreams(), 0);
  EXPECT_FALSE(none.FirstVideoStreamReader().IsValid());
}

// A derived reader with no implementation of its own takes over through
// IsValid: every operation of the base asks it, through the virtual slot,
// before it touches the implementation.
TEST(Reader, OperationsAskIsValidThroughItsVirtualSlot) {
  struct Counting : Read::MediaStreamReader {
    bool IsValid() const override {
      ++asked;
      return false;
    }
    mutable int asked = 0;
  };
  Counting derived;
  Read::MediaStreamReader& base = derived;
  unsigned char byte = 0;
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"NumFrames", [&] { base.NumFrames(); }},
      {"FrameSize", [&] { base.FrameSize(0); }},
      {"FrameStreamPos", [&] { base.FrameStreamPos(0); }},
      {"ReadFrameData", [&] { base.ReadFrameData(0, &byte); }},
      {"ReadBytes", [&] { base.ReadBytes(0, 1, &byte); }},
      {"TotalBytes", [&] { base.TotalBytes(); }},
      {"ReadBuffer", [&] { base.ReadBuffer(0); }},
      {"StreamInfo", [&] { base.StreamInfo(); }},
      {"IsKeyframe", [&] { base.IsKeyframe(0); }},
      {"KeyframeAtOrBefore", [&] { base.KeyframeAtOrBefore(0); }},
      {"Duration", [&] { base.Duration(); }},
  };
  for (const auto& [name, operation] : operations) {
    const int before = derived.asked;
    operation();
    EXPECT_EQ(derived.asked, before + 1) << name;
  }
}

TEST(Reader, KeyframeAtOrBeforeNeverLooksAtFrameZero) {
  struct Case {
    std::vector<bool> keys;
    std::vector<std::pair<unsigned, unsigned>> answers;
  };
  const Case cases[] = {
      {{true, false, false, true, false}, {{0, 0}, {1, 0}, {2, 0}, {3, 3}, {4, 3}, {10, 3}}},
      {{false, false}, {{0, 0}, {1, 0}, {7, 0}}},
      {{}, {{0, 0}, {3, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<Chunk> chunks;
    for (bool key : c.keys) chunks.push_back({0, Bytes(5, 1), key});
    Recipe r;
    r.audio = false;
    Opened o(Record(r, chunks));
    Read::Reader reader(o.stream);
    Read::MediaStreamReader video = reader.FirstVideoStreamReader();
    ASSERT_EQ(video.NumFrames(), c.keys.size());
    for (auto [i, k] : c.answers)
      EXPECT_EQ(video.KeyframeAtOrBefore(i), k) << c.keys.size() << " " << i;
  }
}

TEST(Reader, AudioOnlyFileHasNoVideoReader) {
  Recipe r;
  r.video = false;
  Opened o(Record(r, {{0, Bytes(2048, 3), true}, {0, Bytes(2048, 4), true}}));
  Read::Reader reader(o.stream);
  EXPECT_FALSE(reader.FirstVideoStreamReader().IsValid());
  EXPECT_EQ(reader.FirstAudioStreamReader().NumFrames(), 2u);
  EXPECT_DOUBLE_EQ(reader.Duration(), 4096 / 44361.0);
}

TEST(Reader, DurationFollowsTheStreamType) {
  const WaveFormatEx pcm = WaveFormatEx::PCM(8000, 16, 1);
  WaveFormatEx noRate = AdpcmFormat44100Stereo();
  noRate._Format.nAvgBytesPerSec = 0;
  WaveFormatEx noBlockAlign = pcm;
  noBlockAlign._Format.nBlockAlign = 0;
  struct Case {
    const char* what;
    WaveFormatEx format;
    double seconds;
  };
  const Case cases[] = {
      {"PCM: whole blocks / rate", pcm, (10 * 1601 / 2) / 8000.0},
      {"ADPCM: bytes / byte rate", AdpcmFormat44100Stereo(), 10 * 1601 / 44361.0},
      {"no byte rate", noRate, 0.0},
      {"no block size", noBlockAlign, 0.0},
  };
  for (const Case& c : cases) {
    Recipe r;
    r.video = false;
    r.audioFormat = c.format;
    std::vector<Chunk> chunks(10, Chunk{0, Bytes(1601, 1), true});
    Opened o(Record(r, chunks));
    Read::Reader reader(o.stream);
    EXPECT_DOUBLE_EQ(reader.FirstAudioStreamReader().Duration(), c.seconds) << c.what;
  }
}

TEST(Reader, VideoWithoutFrameRateHasDurationZero) {
  Recipe r;
  r.audio = false;
  Bytes bytes = Record(r, {{0, Bytes(10, 1), true}});
  PutU32(bytes, 108 + offsetof(AVISTREAMHEADER, dwRate), 0);
  Opened o(bytes);
  Read::Reader reader(o.stream);
  EXPECT_EQ(reader.FirstVideoStreamReader().Duration(), 0.0);
}

TEST(Reader, UnfinalisedFirstSegmentOpensWithNoStreams) {
  Recipe r;
  r.finalize = false;
  Opened o(Record(r, Interleaved(20, 20)));
  Read::Reader reader(o.stream);
  EXPECT_EQ(reader.NumStreams(), 0);
  EXPECT_FALSE(reader.FirstVideoStreamReader().IsValid());
  EXPECT_FALSE(reader.FirstAudioStreamReader().IsValid());
  EXPECT_EQ(reader.Duration(), 0.0);
}

TEST(Reader, UnfinalisedSegmentedFileThrowsOnEveryStreamRequest) {
  Recipe r;
  r.finalize = false;
  r.segmentLimit = 150000;
  Opened o(Record(r, Interleaved(60, 60)));
  Read::Reader reader(o.stream);
  ASSERT_EQ(reader.NumStreams(), 2);
  for (int attempt = 0; attempt < 2; ++attempt) {  // the slot stays empty
    EXPECT_THROW(reader.FirstVideoStreamReader(), std::exception);
    EXPECT_THROW(reader.StreamReader(1), std::exception);
  }
  EXPECT_EQ(reader.Duration(), 0.0);
}

// A header list with `declared` streams in 'avih' and `lists` 'strl' lists.
Bytes HeaderList(std::uint32_t declared, int lists, std::uint32_t strhSize = 56,
                 std::uint32_t strfSize = 40) {
  AVIMAINHEADER avih{};
  avih.dwStreams = declared;
  AVISTREAMHEADER strh{};
  strh.fccType = FCC("vids");
  const Bytes strhBytes = [&] {
    Bytes b(strhSize);
    std::memcpy(b.data(), &strh, std::min<std::size_t>(56, strhSize));
    return b;
  }();
  BITMAPINFOHEADER bih{};
  bih.biSize = 40;
  bih.biWidth = 16;
  Bytes strfBytes(strfSize);
  std::memcpy(strfBytes.data(), &bih, std::min<std::size_t>(40, strfSize));
  RiffBuilder b;
  b.Riff("AVI ").List("hdrl").Chunk("avih", avih);
  for (int i = 0; i < lists; ++i)
    b.List("strl")
        .Chunk("strh", strhBytes.data(), strhSize)
        .Chunk("strf", strfBytes.data(), strfSize)
        .End();
  return b.End().End().Take();
}

TEST(Reader, RefusesFilesWithMoreThan50Streams) {
  struct Case {
    std::uint32_t declared;
    int lists;
    bool throws;
  };
  for (const Case& c : {Case{50, 50, false}, Case{51, 1, true}, Case{1, 51, true}}) {
    Opened o(HeaderList(c.declared, c.lists));
    if (c.throws) {
      EXPECT_THROW(Read::Reader reader(o.stream), std::exception) << c.declared << " " << c.lists;
    } else {
      Read::Reader reader(o.stream);
      EXPECT_EQ(reader.NumStreams(), c.lists);
    }
  }
}

TEST(Reader, HeaderChunksOfAnotherSizeAreIgnored) {
  struct Case {
    std::uint32_t strh, strf;
    bool headerRead, formatRead;
  };
  for (const Case& c :
       {Case{56, 40, true, true}, Case{64, 40, false, false}, Case{56, 44, true, false}}) {
    Opened o(HeaderList(1, 1, c.strh, c.strf));
    Read::Reader reader(o.stream);
    const Read::MediaStreamInfo info = reader.StreamInfo(0);
    EXPECT_EQ(info.IsVideo(), c.headerRead) << c.strh << " " << c.strf;
    EXPECT_EQ(info._BitmapInfo.biWidth, c.formatRead ? 16 : 0) << c.strh << " " << c.strf;
  }
}

TEST(Reader, SuperIndexMustBeWellFormed) {
  Recipe r;
  r.audio = false;
  const Bytes good = Record(r, {{0, Bytes(10, 1), true}, {0, Bytes(10, 2), false}});
  const std::uint64_t indx = 212;
  struct Case {
    const char* what;
    std::uint64_t pos;
    std::uint32_t value;
    int frames;
  };  // -1: throws
  const Case cases[] = {
      {"as written", indx + 12, 1, 2},
      {"wLongsPerEntry 2", indx + 8, 2, -1},
      {"index of chunks", indx + 8, 4 | 1u << 24, -1},
      {"more entries than the chunk holds", indx + 12, 2015, -1},
      {"no entries", indx + 12, 0, 0},
      {"standard index with another layout", 32768 + 8, 4, -1},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    PutU32(bytes, c.pos, c.value);
    Opened o(bytes);
    Read::Reader reader(o.stream);
    if (c.frames < 0) {
      EXPECT_THROW(reader.FirstVideoStreamReader(), std::exception) << c.what;
      continue;
    }
    Read::MediaStreamReader video = reader.FirstVideoStreamReader();
    EXPECT_EQ(video.NumFrames(), unsigned(c.frames)) << c.what;
    if (c.frames == 0) {
      EXPECT_EQ(video.Duration(), 0.0) << c.what;
    }
  }
}

}  // namespace
