// Cut and damaged files: the reader and the finaliser must end, stay within
// their memory, never read or write out of bounds, and keep durations
// finite. These tests also run under AddressSanitizer and UBSan.
#include <gtest/gtest.h>

#include <cmath>
#include <exception>

#include "AVI20/Read/Reader.h"
#include "AVI20/Write/Writer.h"
#include "Write/FillOutAVIIndex.h"
#include "avi_test_support.h"

namespace {

using namespace AVI20;
using namespace avitest;

struct Frame {
  std::uint64_t pos;
  Bytes data;
  bool keyframe;
};
using Table = std::vector<Frame>;  // one stream's frames as a reader sees them

// A two-stream recording over several segments; `finalize` false leaves it in
// capture layout.
Bytes Recording(bool finalize) {
  MemFile file;
  Write::Stream stream(file);
  Write::Writer writer(stream);
  writer.SetSegmentLimit(160000);
  Write::MediaStreamWriter video = writer.AddMediaStream(32, 16, 24, FCC("jyv2"), 0, 30);
  Write::MediaStreamWriter audio = writer.AddMediaStream(AdpcmFormat44100Stereo());
  for (int i = 0; i < 80; ++i) {
    audio.WriteFrame(RandomBytes(2048, 900 + i).data(), 2048, true);
    video.WriteFrame(RandomBytes(std::size_t(500 + 61 * i), std::uint64_t(i)).data(),
                     unsigned(500 + 61 * i), i % 8 == 0);
  }
  if (finalize) {
    EXPECT_EQ(writer.Finalize(), Write::Status::Ok);
  }
  stream.Flush();
  return file.data();
}

// Reads everything a player would read from one stream of `file` and checks
// it against the file: every frame the reader lists lies inside the file and
// reads back as the file's own bytes at the place the index gives, and the
// stream's bytes, read at any offset (as the player's sound reader fetches
// its blocks), are those frames one after another. Returns the frames.
Table Exercise(Read::MediaStreamReader r, const Bytes& file) {
  Table table;
  const double d = r.Duration();
  EXPECT_TRUE(std::isfinite(d) && d >= 0.0);
  EXPECT_TRUE(r.StreamInfo()._WaveFormat.IsConsistent());
  const unsigned frames = r.NumFrames();
  EXPECT_LE(frames, file.size() / 8);
  Bytes stream;
  for (unsigned i = 0; i < frames; ++i) {
    const unsigned size = r.FrameSize(i);
    const std::uint64_t pos = r.FrameStreamPos(i);
    if (pos > file.size() || size > file.size() - pos) {
      ADD_FAILURE() << "frame " << i << " of " << size << " bytes at " << pos << " lies outside "
                    << file.size() << " bytes";
      return table;
    }
    Bytes data(size);
    EXPECT_TRUE(r.ReadFrameData(i, data.data())) << "frame " << i;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + std::ptrdiff_t(pos)))
        << "frame " << i << " at " << pos;
    EXPECT_LE(r.KeyframeAtOrBefore(i), i);
    table.push_back({pos, data, r.IsKeyframe(i)});
    stream.insert(stream.end(), data.begin(), data.end());
  }
  EXPECT_EQ(r.TotalBytes(), stream.size());
  // Pieces of an odd length start and end anywhere inside the chunks.
  const unsigned piece = 3001;
  Bytes got(piece);
  for (std::uint64_t offset = 0; offset <= stream.size() + piece; offset += piece) {
    const std::uint64_t expected =
        offset < stream.size() ? std::min<std::uint64_t>(piece, stream.size() - offset) : 0;
    const unsigned n = r.ReadBytes(offset, piece, got.data());
    EXPECT_EQ(n, expected) << "offset " << offset;
    EXPECT_TRUE(n <= expected &&
                std::equal(got.begin(), got.begin() + n, stream.begin() + std::ptrdiff_t(offset)))
        << "offset " << offset;
  }
  Buffer* buffer = r.ReadBuffer(frames / 2);
  if (frames) {
    EXPECT_TRUE(buffer &&
                Bytes(buffer->Data(), buffer->Data() + buffer->Size()) == table[frames / 2].data);
  }
  Read::MediaStreamReader::DeleteBuffer(buffer);
  return table;
}

// Opens `bytes` as the player does; the frames of each stream, or nothing
// when the file is refused. The reader refuses a file only with a
// std::exception; anything else fails the test.
std::vector<Table> Play(const Bytes& bytes) {
  std::vector<Table> tables;
  MemFile file(bytes);
  Read::Stream stream(file);
  try {
    Read::Reader reader(stream);
    for (int s = 0; s < reader.NumStreams(); ++s) {
      try {
        tables.push_back(Exercise(reader.StreamReader(s), bytes));
      } catch (const std::exception&) {
        tables.emplace_back();
      }
    }
    EXPECT_TRUE(std::isfinite(reader.Duration()));
  } catch (const std::exception&) {
  }
  return tables;
}

TEST(TruncatedFiles, ReadTheFramesThatAreStillWhole) {
  const Bytes full = Recording(true);
  const std::vector<Table> whole = Play(full);
  ASSERT_EQ(whole.size(), 2u);
  ASSERT_EQ(whole[0].size(), 80u);
  for (std::uint64_t cut = 0; cut < full.size(); cut += 3000) {
    const std::vector<Table> got = Play(Bytes(full.begin(), full.begin() + std::ptrdiff_t(cut)));
    // A cut file shows a prefix of each stream, byte for byte.
    for (std::size_t s = 0; s < got.size() && s < whole.size(); ++s) {
      ASSERT_LE(got[s].size(), whole[s].size()) << cut;
      for (std::size_t i = 0; i < got[s].size(); ++i) {
        EXPECT_EQ(got[s][i].pos, whole[s][i].pos) << cut;
        EXPECT_EQ(got[s][i].data, whole[s][i].data) << cut;
        EXPECT_EQ(got[s][i].keyframe, whole[s][i].keyframe) << cut;
      }
    }
  }
}

// The frames of `whole` whose data lies before `cut` (a missing pad byte
// belongs to where the next chunk would begin).
std::vector<Table> WholeBefore(const std::vector<Table>& whole, std::uint64_t cut) {
  std::vector<Table> tables;
  for (const Table& stream : whole) {
    tables.emplace_back();
    for (const Frame& f : stream)
      if (f.pos + f.data.size() <= cut) tables.back().push_back(f);
  }
  return tables;
}

void ExpectSameTables(const std::vector<Table>& got, const std::vector<Table>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t s = 0; s < want.size(); ++s) {
    ASSERT_EQ(got[s].size(), want[s].size()) << "stream " << s;
    for (std::size_t i = 0; i < want[s].size(); ++i) {
      EXPECT_EQ(got[s][i].pos, want[s][i].pos);
      EXPECT_EQ(got[s][i].data, want[s][i].data);
      EXPECT_EQ(got[s][i].keyframe, want[s][i].keyframe);
    }
  }
}

// An unfinished recording cut anywhere, as a killed session or a full store
// leaves one: read as it stands, and finalised, it holds exactly the chunks
// that are whole before the cut; with none it does not open.
TEST(TruncatedFiles, ACutUnfinishedFileHoldsTheChunksWholeBeforeTheCut) {
  const Bytes capture = Recording(false);
  const std::vector<Table> whole = Play(Recording(true));
  ASSERT_EQ(whole.size(), 2u);
  ASSERT_EQ(whole[0].size(), 80u);
  const std::uint64_t firstChunk = std::min(whole[0][0].pos, whole[1][0].pos) - 8;
  std::vector<std::uint64_t> cuts;
  for (std::uint64_t cut = 0; cut < capture.size(); cut += 6007) cuts.push_back(cut);
  // Around the end of an odd-sized chunk: inside its data, at its data's end
  // (the pad byte missing), after its pad byte, inside the next header.
  const Frame& odd = whole[0][1];  // 561 bytes
  const std::uint64_t dataEnd = odd.pos + odd.data.size();
  for (const std::uint64_t cut : {dataEnd - 1, dataEnd, dataEnd + 1, dataEnd + 2})
    cuts.push_back(cut);
  cuts.push_back(whole[1][5].pos - 4);
  cuts.push_back(capture.size());
  for (const std::uint64_t cut : cuts) {
    SCOPED_TRACE(cut);
    const Bytes bytes(capture.begin(), capture.begin() + std::ptrdiff_t(cut));
    const std::vector<Table> want = WholeBefore(whole, cut);
    const bool any = !want[0].empty() || !want[1].empty();
    const std::vector<Table> read = Play(bytes);
    if (any) ExpectSameTables(read, want);
    else EXPECT_TRUE(read.empty());

    MemFile file(bytes);
    Write::Stream stream(file);
    const Write::Status status = Write::FillOutAVIIndex(stream);
    if (cut >= firstChunk) {
      ASSERT_EQ(status, Write::Status::Ok);
      EXPECT_EQ(file.data().size(), bytes.size());
      ExpectSameTables(Play(file.data()), want);
    } else if (status != Write::Status::Ok) {
      EXPECT_EQ(status, Write::Status::BadLayout);
    }
  }
}

// A sound-only recording in one segment, as a recording of sound alone is
// written: one ADPCM block a chunk.
Bytes SoundRecording() {
  MemFile file;
  Write::Stream stream(file);
  Write::Writer writer(stream);
  Write::MediaStreamWriter audio = writer.AddMediaStream(AdpcmFormat44100Stereo());
  for (int i = 0; i < 30; ++i) audio.WriteFrame(RandomBytes(2048, 400 + i).data(), 2048, true);
  EXPECT_EQ(writer.Finalize(), Write::Status::Ok);
  stream.Flush();
  return file.data();
}

// Regions of a finished recording where damage does the most harm.
struct Region {
  std::string name;
  std::uint64_t begin, end;
};

std::vector<Region> Regions(const Bytes& file) {
  std::vector<Region> regions = {{"header list", 0, 700}};
  std::uint64_t firstChunk = file.size();
  int stream = 0;
  for (const std::uint64_t indx : SuperIndexPositions(file)) {
    const std::string s = std::to_string(stream++);
    const std::uint64_t ix = U64(file, indx + 32);
    regions.push_back({"super index " + s, indx, indx + 200});
    regions.push_back({"first standard index " + s, ix, ix + 600});
    firstChunk = std::min(firstChunk, WalkIndex(file, indx).at(0).dataPos - 8);
  }
  const std::uint64_t idx1 = Find(file, "idx1");
  regions.push_back({"idx1", idx1, idx1 + 400});
  regions.push_back({"everything before the first chunk", 0, firstChunk});
  regions.push_back({"whole file", 0, file.size()});
  return regions;
}

TEST(DamagedFiles, RandomBytesInHeadersAndIndexes) {
  std::uint64_t seed = 1;
  for (const Bytes& full : {Recording(true), SoundRecording()}) {
    for (const Region& region : Regions(full)) {
      SCOPED_TRACE(region.name);
      for (int round = 0; round < 60; ++round) {
        Bytes bytes = full;
        const Bytes noise = RandomBytes(64, ++seed);
        const int changes = 1 + round % 8;
        for (int k = 0; k < changes; ++k) {
          const std::uint64_t at = region.begin + (noise[2 * k] << 8 | noise[2 * k + 1]) * 7919u %
                                                      (region.end - region.begin);
          bytes[at] = noise[32 + k];
        }
        Play(bytes);
      }
    }
  }
}

TEST(DamagedFiles, RandomBytesInACaptureFileGivenToTheFinaliser) {
  const Bytes capture = Recording(false);
  std::uint64_t seed = 77;
  for (const Region& region : {Region{"head", 0, 66000}, Region{"data", 66000, capture.size()}}) {
    for (int round = 0; round < 40; ++round) {
      Bytes bytes = capture;
      const Bytes noise = RandomBytes(16, ++seed);
      for (int k = 0; k < 4; ++k) {
        const std::uint64_t at =
            region.begin + (noise[2 * k] << 16 | noise[2 * k + 1] << 8 | noise[8 + k]) %
                               (region.end - region.begin);
        bytes[at] = noise[12 + k % 4];
      }
      Play(bytes);
      MemFile file(bytes);
      Write::Stream stream(file);
      Write::FillOutAVIIndex(stream);
      EXPECT_LE(file.data().size(), bytes.size() + 16) << region.name;
      Play(file.data());
    }
  }
}

// Hand-made files whose fields ask for the impossible.
TEST(DamagedFiles, FieldsThatAskForTooMuch) {
  AVIMAINHEADER avih{};
  avih.dwStreams = 1;
  AVISTREAMHEADER strh{};
  strh.fccType = FCC("vids");
  strh.dwRate = 30;
  strh.dwScale = 1;
  BITMAPINFOHEADER bih{};
  bih.biSize = 40;

  // A super index that claims 2^28 entries in a tiny file.
  Bytes huge(24 + 8, 0);
  PutU16(huge, 0, 4);
  PutU32(huge, 4, 0x0fffffff);
  // A super index whose many entries all name one standard index that claims
  // 4028 chunks each: the table would outgrow the file.
  const std::uint32_t repeats = 600;
  Bytes repeated(24 + 16 * repeats, 0);
  PutU16(repeated, 0, 4);
  PutU32(repeated, 4, repeats);
  // One entry naming a standard index of room for 4 chunks.
  Bytes single(24 + 16, 0);
  PutU16(single, 0, 4);
  PutU32(single, 4, 1);

  struct Case {
    const char* what;
    Bytes indx;
    std::uint32_t ixCount, ixRoom;
  };
  const Case cases[] = {{"2^28 super index entries", huge, 4, 64},
                        {"repeated standard index", repeated, 4, 64},
                        {"standard index count beyond its room", single, 0x7fffffff, 64},
                        {"standard index count beyond the file", single, 1000, 0xffffffffu}};
  for (const Case& c : cases) {
    Bytes ix(24 + 8 * 4, 0);
    PutU16(ix, 0, 2);
    ix[3] = 1;
    PutU32(ix, 4, c.ixCount);
    RiffBuilder b;
    b.Riff("AVI ")
        .List("hdrl")
        .Chunk("avih", avih)
        .List("strl")
        .Chunk("strh", strh)
        .Chunk("strf", bih);
    const std::uint64_t indxPos = b.Size();
    b.Chunk("indx", c.indx.data(), std::uint32_t(c.indx.size())).End().End();
    const std::uint64_t ixPos = b.Size();
    b.Chunk("ix00", ix.data(), std::uint32_t(ix.size())).End();
    Bytes bytes = b.Take();
    PutU32(bytes, indxPos + 4, 0xffffffffu);  // the chunk claims more than the file
    const std::uint32_t entries =
        std::uint32_t(std::min<std::uint64_t>(U32(bytes, indxPos + 12), (c.indx.size() - 24) / 16));
    for (std::uint32_t k = 0; k < entries; ++k) {
      Put<std::uint64_t>(bytes, indxPos + 32 + 16 * k, ixPos);
      PutU32(bytes, indxPos + 40 + 16 * k, c.ixRoom);
    }
    MemFile file(bytes);
    Read::Stream stream(file);
    Read::Reader reader(stream);
    if (c.ixRoom == 0xffffffffu) {  // the file's own entries only
      EXPECT_EQ(reader.FirstVideoStreamReader().NumFrames(), 4u) << c.what;
      continue;
    }
    EXPECT_THROW(reader.FirstVideoStreamReader(), std::exception) << c.what;
  }
}

TEST(DamagedFiles, DeeplyNestedListsAndEndlessChunks) {
  // 100000 nested lists, each claiming the rest of the file.
  RiffBuilder nested;
  nested.Riff("AVI ");
  for (int i = 0; i < 100000; ++i) nested.List("hdrl");
  Bytes deep = nested.Take();
  for (std::uint64_t pos = 4; pos < deep.size(); pos += 12) PutU32(deep, pos, 0xfffffff0u);

  // Zero-size lists and chunks, one after another, and a chunk that claims
  // 4 GB.
  RiffBuilder zeros;
  zeros.Riff("AVI ").List("hdrl");
  for (int i = 0; i < 1000; ++i) zeros.Chunk("JUNK", nullptr, 0).List("strl").End();
  Bytes flat = zeros.End().End().Take();
  PutU32(flat, 4, 0);
  Bytes claim =
      RiffBuilder().Riff("AVI ").List("hdrl").Chunk("avih", AVIMAINHEADER{}).End().End().Take();
  PutU32(claim, 24 + 4, 0xffffffffu);

  for (const Bytes& bytes : {deep, flat, claim}) {
    Play(bytes);
    MemFile file(bytes);
    Write::Stream stream(file);
    EXPECT_NE(Write::FillOutAVIIndex(stream), Write::Status::Ok);
  }
}

TEST(DamagedFiles, SoundFormatsThatDivideByZero) {
  struct Case {
    std::uint16_t tag, channels, blockAlign;
    std::uint32_t avgBytes;
  };
  for (const Case& c :
       {Case{1, 0, 0, 0}, Case{2, 0, 0, 0}, Case{2, 2, 0, 44361}, Case{1, 2, 4, 0}}) {
    WaveFormatEx format = AdpcmFormat44100Stereo();
    format._Format.wFormatTag = c.tag;
    format._Format.nChannels = c.channels;
    format._Format.nBlockAlign = c.blockAlign;
    format._Format.nAvgBytesPerSec = c.avgBytes;
    MemFile file;
    Write::Stream stream(file);
    Write::Writer writer(stream);
    Write::MediaStreamWriter audio = writer.AddMediaStream(format);
    for (int i = 0; i < 5; ++i)
      audio.WriteFrame(RandomBytes(300, std::uint64_t(i)).data(), 300, true);
    EXPECT_EQ(writer.Finalize(), Write::Status::Ok);
    const std::vector<Table> tables = Play(file.data());
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].size(), 5u);
  }
}

}  // namespace
