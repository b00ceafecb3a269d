// Reading files back: stream records, frame tables, byte reads across
// chunks, keyframe lookup, durations, and the files the reader refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "AVI20/Read/Reader.h"
#include "AVI20/Write/Writer.h"
#include "avi_test_support.h"
#include "support/temp_dir.h"

namespace {

using namespace AVI20;
using namespace avitest;

// `stream` indexes the writers in the order Record adds them, so with video left out stream 0 is
// the sound stream.
struct Chunk {
  int stream;
  Bytes data;
  bool keyframe;
};

// The defaults make a finished file with a video and a sound stream in one segment.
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
  // Without `finalize` the file stays as the recording left it; the Flush after it pushes pending
  // bytes into the MemFile either way, so the returned copy holds them.
  if (r.finalize) {
    EXPECT_EQ(writer.Finalize(), Write::Status::Ok);
  }
  stream.Flush();
  return file.data();
}

// A reader over bytes held in memory.
struct Opened {
  // The file is declared before the stream, so it is built first and the stream, which is given
  // the file, never refers to an unbuilt one.
  explicit Opened(Bytes bytes) : file(std::move(bytes)), stream(file) {}
  MemFile file;
  Read::Stream stream;
};

// Each pass writes one 2048-byte sound block and then one video frame of 700 + 13 * i bytes, a
// keyframe every tenth, until both counts are used; with 150 frames and 100 blocks the last 50
// passes write video only.
std::vector<Chunk> Interleaved(int videoFrames, int audioBlocks) {
  std::vector<Chunk> chunks;
  for (int i = 0, a = 0; i < videoFrames || a < audioBlocks; ++i) {
    if (a < audioBlocks) chunks.push_back({1, RandomBytes(2048, 5000 + a), true}), ++a;
    if (i < videoFrames)
      chunks.push_back({0, RandomBytes(std::size_t(700 + 13 * i), std::uint64_t(i)), i % 10 == 0});
  }
  return chunks;
}

// The same recording read finished, and read unfinished (as its session
// left it when it never reached its end): the reader walks the latter's
// chunks, and everything it answers from the frame table is the same.
class RoundTrip : public ::testing::TestWithParam<bool> {
 protected:
  // The finished file is recorded first as the reference; `opened` is declared before `reader`, so
  // the reader, which reads through opened->stream, is destroyed first.
  void SetUp() override {
    recipe.segmentLimit = 250000;
    chunks = Interleaved(150, 100);
    finished = Record(recipe, chunks);
    recipe.finalize = GetParam();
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
  Bytes finished, bytes;
  std::unique_ptr<Opened> opened;
  std::unique_ptr<Read::Reader> reader;
};

INSTANTIATE_TEST_SUITE_P(Files, RoundTrip, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Finished" : "Unfinished";
                         });

TEST_P(RoundTrip, StreamRecordsComeFromTheHeaderList) {
  ASSERT_EQ(reader->NumStreams(), 2);
  const Read::MediaStreamInfo video = reader->StreamInfo(0);
  EXPECT_TRUE(video.IsVideo());
  EXPECT_EQ(video._StreamHeader.fccHandler, FCC("jyv2"));
  EXPECT_EQ(video._StreamHeader.dwRate, 30u);
  EXPECT_EQ(video._StreamHeader.dwLength, GetParam() ? 150u : 0u);  // filled when finished
  EXPECT_EQ(video._BitmapInfo.biWidth, 320);
  EXPECT_EQ(video._BitmapInfo.biHeight, 240);
  EXPECT_EQ(video._WaveFormat._Format.wFormatTag, 0u);
  const Read::MediaStreamInfo audio = reader->StreamInfo(1);
  EXPECT_TRUE(audio.IsAudio());
  EXPECT_EQ(audio._WaveFormat._Format.nBlockAlign, 2048u);
  EXPECT_EQ(audio._WaveFormat._Extra, AdpcmFormat44100Stereo()._Extra);
  EXPECT_EQ(audio._BitmapInfo.biSize, 0u);
  EXPECT_EQ(audio._IndexChunk._Pos, 32602u);
  // Stream numbers outside 0 and 1 give a zeroed record.
  for (int outside : {-1, 2}) EXPECT_EQ(reader->StreamInfo(outside)._StreamHeader.fccType, 0u);
}

// Positions are checked against the standard indexes of the finished file even when the unfinished
// one is read, so walking the file must find every chunk where that index puts it.
TEST_P(RoundTrip, FrameTablesMatchWhatWasWrittenInEverySegment) {
  const std::vector<std::uint64_t> indx = SuperIndexPositions(finished);
  // The entry count of the first super index; three or more means the 250000-byte limit split the
  // file into several segments.
  ASSERT_GE(U32(finished, indx[0] + 12), 3u);  // several segments
  for (int s = 0; s < 2; ++s) {
    Read::MediaStreamReader r = reader->StreamReader(s);
    const std::vector<const Chunk*> written = Of(s);
    const std::vector<IndexedChunk> indexed = WalkIndex(finished, indx[std::size_t(s)]);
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
    // One past the last frame, every query answers zero, false or null rather than failing.
    const unsigned out = r.NumFrames();
    EXPECT_EQ(r.FrameSize(out), 0u);
    EXPECT_EQ(r.FrameStreamPos(out), 0u);
    EXPECT_FALSE(r.IsKeyframe(out));
    EXPECT_FALSE(r.ReadFrameData(out, nullptr));
    EXPECT_EQ(r.ReadBuffer(out), nullptr);
  }
}

TEST_P(RoundTrip, ReadBufferHoldsOneChunk) {
  Read::MediaStreamReader video = reader->FirstVideoStreamReader();
  Buffer* buffer = video.ReadBuffer(7);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(Bytes(buffer->Data(), buffer->Data() + buffer->Size()), Of(0)[7]->data);
  // DeleteBuffer takes the pointer by reference and sets it to null, so the second call gets null.
  Read::MediaStreamReader::DeleteBuffer(buffer);
  EXPECT_EQ(buffer, nullptr);
  Read::MediaStreamReader::DeleteBuffer(buffer);  // null is fine
}

TEST_P(RoundTrip, AudioBlocksReadBackByByteOffset) {
  Read::MediaStreamReader audio = reader->FirstAudioStreamReader();
  const std::vector<const Chunk*> blocks = Of(1);
  Bytes block(2048);
  // Every block is 2048 bytes, so block k starts at byte k * 2048 of the stream's data.
  for (unsigned k : {0u, 1u, 57u, 99u}) {
    ASSERT_EQ(audio.ReadBytes(k * 2048ull, 2048, block.data()), 2048u) << k;
    EXPECT_EQ(block, blocks[k]->data) << k;
  }
}

TEST_P(RoundTrip, ReadBytesSpansChunksAndStopsAtTheEnd) {
  Read::MediaStreamReader video = reader->FirstVideoStreamReader();
  Bytes all;
  for (const Chunk* c : Of(0)) all.insert(all.end(), c->data.begin(), c->data.end());
  ASSERT_EQ(video.TotalBytes(), all.size());
  // The first two video chunks hold 700 and 713 bytes, so this offset is 100 bytes into the third
  // chunk.
  const std::uint64_t inChunk2 = 700 + 713 + 100;
  struct Case {
    std::uint64_t offset;
    unsigned len;
    std::uint64_t expected;
  };
  // Lengths past the end are cut to what is left, and an offset at or past the end reads nothing.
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
    // Only the bytes read are compared; the min keeps the start inside `all` for offsets past the
    // end.
    EXPECT_TRUE(
        std::equal(got.begin(), got.begin() + std::ptrdiff_t(c.expected),
                   all.begin() + std::ptrdiff_t(std::min<std::uint64_t>(c.offset, all.size()))))
        << c.offset;
  }
}

TEST_P(RoundTrip, DurationTakesTheLongestReaderMadeSoFar) {
  // Audio runs 100 * 2048 / 44361, about 4.62 s, and video 150 / 30 = 5 s; the reader's duration
  // starts at 0 and rises to the longest among the stream readers made so far.
  const double videoSeconds = 150 / 30.0, audioSeconds = 100 * 2048 / 44361.0;
  EXPECT_EQ(reader->Duration(), 0.0);
  Read::MediaStreamReader audio = reader->FirstAudioStreamReader();
  EXPECT_DOUBLE_EQ(audio.Duration(), audioSeconds);
  EXPECT_DOUBLE_EQ(reader->Duration(), audioSeconds);
  Read::MediaStreamReader video = reader->FirstVideoStreamReader();
  EXPECT_DOUBLE_EQ(video.Duration(), videoSeconds);
  EXPECT_DOUBLE_EQ(reader->Duration(), std::max(videoSeconds, audioSeconds));
}

TEST_P(RoundTrip, OutOfRangeStreamsGiveTheInvalidReader) {
  EXPECT_FALSE(reader->StreamReader(-1).IsValid());
  EXPECT_FALSE(reader->StreamReader(2).IsValid());
  EXPECT_TRUE(reader->StreamReader(1).IsValid());
}

TEST(Reader, InvalidReaderAnswersZeroToEverything) {
  // A default-made reader answers zero, false or null and leaves the output byte at 7.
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
  // IsValid is overridden to count its calls and say false, so a base operation that consults it
  // through the virtual call stops before it reaches the implementation; `asked` is mutable
  // because IsValid is const.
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
    // Each operation must ask exactly once.
    EXPECT_EQ(derived.asked, before + 1) << name;
  }
}

TEST(Reader, KeyframeAtOrBeforeNeverLooksAtFrameZero) {
  struct Case {
    std::vector<bool> keys;
    std::vector<std::pair<unsigned, unsigned>> answers;
  };
  // With keys at 0 and 3, frames 1 and 2 answer 0, 4 answers 3, and 10, past the end, also answers
  // 3; with no keyframe at all, or no frames, every answer is 0, just as when frame 0 is a
  // keyframe.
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
  // With video left out, stream 0 is the sound writer; two 2048-byte blocks give 4096 / 44361
  // seconds.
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
  // Ten chunks of 1601 bytes make 16010; 16-bit mono PCM has 2-byte blocks, 8005 whole blocks at
  // 8000 per second, about 1.0006 s, while ADPCM divides the bytes by its byte rate; a zero rate
  // or zero block size gives 0.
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
  // The frame rate field of the video stream header is set to 0 in place.
  PutU32(bytes, 108 + offsetof(AVISTREAMHEADER, dwRate), 0);
  Opened o(bytes);
  Read::Reader reader(o.stream);
  EXPECT_EQ(reader.FirstVideoStreamReader().Duration(), 0.0);
}

// The streams of a file read unfinished against those of the same file
// finished: records (but the fields only finishing fills) and frame tables.
void ExpectSameStreams(Read::Reader& unfinished, Read::Reader& finished) {
  ASSERT_EQ(unfinished.NumStreams(), finished.NumStreams());
  for (int s = 0; s < finished.NumStreams(); ++s) {
    SCOPED_TRACE(s);
    Read::MediaStreamInfo got = unfinished.StreamInfo(s), want = finished.StreamInfo(s);
    // Length and suggested buffer size are filled only by finishing, so they are cleared in the
    // finished record before the whole structures are compared byte for byte.
    want._StreamHeader.dwLength = want._StreamHeader.dwSuggestedBufferSize = 0;
    EXPECT_EQ(std::memcmp(&got._StreamHeader, &want._StreamHeader, sizeof want._StreamHeader), 0);
    EXPECT_EQ(std::memcmp(&got._BitmapInfo, &want._BitmapInfo, sizeof want._BitmapInfo), 0);
    EXPECT_EQ(std::memcmp(&got._WaveFormat._Format, &want._WaveFormat._Format,
                          sizeof want._WaveFormat._Format),
              0);
    EXPECT_EQ(got._WaveFormat._Extra, want._WaveFormat._Extra);
    Read::MediaStreamReader a = unfinished.StreamReader(s), b = finished.StreamReader(s);
    ASSERT_EQ(a.NumFrames(), b.NumFrames());
    for (unsigned i = 0; i < b.NumFrames(); ++i) {
      EXPECT_EQ(a.FrameStreamPos(i), b.FrameStreamPos(i)) << i;
      EXPECT_EQ(a.FrameSize(i), b.FrameSize(i)) << i;
      EXPECT_EQ(a.IsKeyframe(i), b.IsKeyframe(i)) << i;
    }
    EXPECT_DOUBLE_EQ(a.Duration(), b.Duration());
  }
  EXPECT_DOUBLE_EQ(unfinished.Duration(), finished.Duration());
}

TEST(Reader, UnfinishedFilesReadAsTheyWouldFinished) {
  struct Case {
    const char* what;
    bool video, audio;
    std::uint64_t segmentLimit;
    int frames, blocks;
  };
  // 'a stream without chunks' has no video frames, only three sound blocks.
  const Case cases[] = {
      {"one segment", true, true, Write::Writer::kDefaultSegmentLimit, 20, 20},
      {"several segments", true, true, 150000, 60, 60},
      {"sound only", false, true, Write::Writer::kDefaultSegmentLimit, 0, 5},
      {"pictures only, several segments", true, false, 40000, 60, 0},
      {"a stream without chunks", true, true, Write::Writer::kDefaultSegmentLimit, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recipe r;
    r.video = c.video;
    r.audio = c.audio;
    r.segmentLimit = c.segmentLimit;
    std::vector<Chunk> chunks = Interleaved(c.frames, c.blocks);
    // With no video writer, the sound chunks must name writer 0.
    if (!c.video)
      for (Chunk& chunk : chunks) chunk.stream = 0;
    Opened finished(Record(r, chunks));
    r.finalize = false;
    Opened unfinished(Record(r, chunks));
    Read::Reader a(unfinished.stream), b(finished.stream);
    ExpectSameStreams(a, b);
  }
}

// A file whose open finds neither a finished index nor one whole chunk has
// nothing to play; a finished one without chunks is a recording of nothing.
TEST(Reader, UnfinishedFileWithoutAWholeChunkThrows) {
  for (bool finalize : {true, false}) {
    Recipe r;
    r.finalize = finalize;
    Bytes bytes = Record(r, {});
    if (!finalize) {  // the first chunk torn
      const std::uint64_t end = bytes.size();
      bytes.resize(end + 100, 0x5a);
      // A chunk header whose chunk does not end within the appended bytes, so the file holds no
      // whole chunk.
      std::memcpy(&bytes[end], "01wb\x00\x08\x00\x00", 8);
    }
    Opened o(bytes);
    if (!finalize) {
      EXPECT_THROW(Read::Reader reader(o.stream), std::exception);
      continue;
    }
    // Finished but empty: the streams are there, with no frames and zero duration.
    Read::Reader reader(o.stream);
    EXPECT_EQ(reader.NumStreams(), 2);
    EXPECT_EQ(reader.FirstVideoStreamReader().NumFrames(), 0u);
    EXPECT_EQ(reader.Duration(), 0.0);
  }
}

// A recording read while its writer goes on: each open sees the chunks that
// reached the file whole by then (the writer hands on whole 256 KiB blocks,
// so the file mostly ends inside a chunk), and keeps reading them as the file
// grows past them, into new segments.
TEST(Reader, AFileStillBeingWrittenOpensWithWhatItHoldsSoFar) {
  vantle_test::TempDir dir("avi20-growing");
  const std::string path = dir.File("growing.avi");
  std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  Write::Stream stream(out);
  Write::Writer writer(stream);
  writer.SetSegmentLimit(400000);
  Write::MediaStreamWriter streams[] = {writer.AddMediaStream(320, 240, 24, FCC("jyv2"), 0, 30),
                                        writer.AddMediaStream(AdpcmFormat44100Stereo())};
  const std::vector<Chunk> chunks = Interleaved(300, 200);
  // The file, stream and reader are held by pointer so the objects they are built from stay at the
  // same address when the snapshot moves into the vector.
  struct Snapshot {
    std::uint64_t size;
    std::unique_ptr<std::ifstream> file;
    std::unique_ptr<Read::Stream> stream;
    std::unique_ptr<Read::Reader> reader;
  };
  std::vector<Snapshot> snapshots;
  std::size_t written = 0;
  // Snapshots after 120, 250 and 450 chunks; each reader stays open while the writer goes on.
  for (const std::size_t upTo : {120u, 250u, 450u}) {
    for (; written < upTo; ++written) {
      const Chunk& c = chunks[written];
      streams[c.stream].WriteFrame(c.data.data(), unsigned(c.data.size()), c.keyframe);
    }
    out.flush();  // what the writer handed on reaches the file
    Snapshot snap;
    // The size on disk after the flush bounds which chunks a snapshot can see whole.
    snap.size = std::filesystem::file_size(path);
    snap.file = std::make_unique<std::ifstream>(path, std::ios::binary);
    snap.stream = std::make_unique<Read::Stream>(*snap.file);
    snap.reader = std::make_unique<Read::Reader>(*snap.stream);
    snapshots.push_back(std::move(snap));
  }
  ASSERT_EQ(writer.Finalize(), Write::Status::Ok);
  ASSERT_GE(writer.NumRIFFs(), 3);
  std::ifstream done(path, std::ios::binary);
  Read::Stream doneStream(done);
  Read::Reader finished(doneStream);

  std::vector<Bytes> sent[2];
  for (const Chunk& c : chunks) sent[c.stream].push_back(c.data);
  for (const Snapshot& snap : snapshots) {
    SCOPED_TRACE(snap.size);
    for (int s = 0; s < 2; ++s) {
      Read::MediaStreamReader all = finished.StreamReader(s);
      Read::MediaStreamReader seen = snap.reader->StreamReader(s);
      unsigned whole = 0;
      // Chunks keep their place as the file grows, so the finished file's positions tell which
      // chunks ended within the snapshot's size: those are exactly the ones its reader must list.
      while (whole < all.NumFrames() &&
             all.FrameStreamPos(whole) + all.FrameSize(whole) <= snap.size)
        ++whole;
      ASSERT_EQ(seen.NumFrames(), whole) << "stream " << s;
      for (unsigned i = 0; i < whole; ++i) {
        ASSERT_EQ(seen.FrameStreamPos(i), all.FrameStreamPos(i));
        Bytes data(seen.FrameSize(i));
        ASSERT_TRUE(seen.ReadFrameData(i, data.data()));
        EXPECT_EQ(data, sent[s][i]);
      }
    }
  }
}

// A header list with `declared` streams in 'avih' and `lists` 'strl' lists.
Bytes HeaderList(std::uint32_t declared, int lists, std::uint32_t strhSize = 56,
                 std::uint32_t strfSize = 40) {
  AVIMAINHEADER avih{};
  avih.dwStreams = declared;
  AVISTREAMHEADER strh{};
  strh.fccType = FCC("vids");
  // strh and strf payloads of other sizes copy what fits of the real structure and pad with zeros,
  // so a chunk's size can be set apart from its contents.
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
  // The two End calls close hdrl and then the RIFF list.
  return b.End().End().Take();
}

TEST(Reader, RefusesFilesWithMoreThan50Streams) {
  struct Case {
    std::uint32_t declared;
    int lists;
    bool throws;
  };
  // 50 streams are accepted; 51 throws whether the count comes from avih or from the strl lists.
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
  // A 64-byte strh is not read, and its format is then not read either; a 44-byte strf alone is
  // skipped while the header is still read.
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
  // The cases patch fields at fixed offsets from this position: 8 holds wLongsPerEntry with the
  // subtype and type bytes above it, 12 the entry count.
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
    // Bad index data throws when the stream reader is asked for, not when the file is opened.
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
