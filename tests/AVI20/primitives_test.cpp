// Chunk ids, the nested chunk writer, chunk headers, the stream wrappers and
// the wave format type.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "AVI20/Read/ChunkHeader.h"
#include "AVI20/Read/Stream.h"
#include "AVI20/WaveFormatEx.h"
#include "AVI20/Write/Stream.h"
#include "FCCParser.h"
#include "Utl.h"
#include "Write/RiffStream.h"
#include "avi_test_support.h"
#include "support/temp_dir.h"

namespace {

using namespace AVI20;
using namespace avitest;

// FCCn replaces the two '#' marks with the stream number as two upper-case hex digits, wherever
// they sit: 10 becomes 0A in the first two places, 0x3c becomes 3C in the last two.
TEST(ChunkIds, FCCnPutsTheStreamNumberInUpperCaseHex) {
  struct Case {
    FOURCC pattern;
    int x;
    const char* expected;
  };
  const Case cases[] = {
      {FCC("##db"), 0, "00db"},   {FCC("##dc"), 10, "0Adc"},   {FCC("##wb"), 1, "01wb"},
      {FCC("ix##"), 255, "ixFF"}, {FCC("ix##"), 0x3c, "ix3C"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FCCtoString(FCCn(c.pattern, c.x)), c.expected) << c.expected;
}

TEST(ChunkIds, StreamIdxFromFCCTakesTheSmallerValidPair) {
  struct Case {
    const char* id;
    int expected;
  };
  // Each id has two candidate pairs, the first two characters and the last two, and the expected
  // values take the smaller one that reads as hex: for FFdb that is db (219) rather than FF (255),
  // for E0db db (219) rather than E0 (224), for 03dc it is 03; lower-case ix0a still reads as 10.
  const Case cases[] = {
      {"03dc", 3},
      {"ix0A", 10},
      {"01wb", 1},
      {"ix0a", 10},
      {"JUNK", -1},
      {"idx1", -1},
      // A suffix that reads as hex caps larger stream numbers.
      {"FFdb", 219},
      {"FFdc", 220},
      {"E0db", 219},
  };
  for (const Case& c : cases) {
    const char* s = c.id;
    EXPECT_EQ(StreamIdxFromFCC(FCC({s[0], s[1], s[2], s[3], 0})), c.expected) << c.id;
  }
}

// Ids with a stream number map to their '#' pattern; fixed ids such as JUNK and idx1 map to
// themselves and carry no stream index, read here as -1.
TEST(ChunkIds, FCCParserClassifiesIds) {
  struct Case {
    FOURCC id;
    FOURCC pattern;
    int stream;
  };
  const Case cases[] = {
      {FCC("01wb"), FCC("##wb"), 1}, {FCC("00db"), FCC("##db"), 0},  {FCC("0Adc"), FCC("##dc"), 10},
      {FCC("ix01"), FCC("ix##"), 1}, {FCC("JUNK"), FCC("JUNK"), -1}, {FCC("idx1"), FCC("idx1"), -1},
  };
  for (const Case& c : cases) {
    const FCCParser p(c.id);
    EXPECT_EQ(p.Pattern(), c.pattern) << FCCtoString(c.id);
    EXPECT_EQ(p.HasStreamIndex() ? p.StreamIndex() : -1, c.stream) << FCCtoString(c.id);
  }
}

// RIFF chunks end on even offsets, so an odd size grows by one pad byte.
TEST(ChunkIds, RiffRoundRoundsUpToEven) {
  EXPECT_EQ(RiffRound(0), 0u);
  EXPECT_EQ(RiffRound(7), 8u);
  EXPECT_EQ(RiffRound(8), 8u);
}

// The invariants report their condition text, file and function.
TEST(InvariantsDeathTest, ReportConditionAndSource) {
  // The streams are built before the death statements, and each EXPECT_DEATH runs its statement in
  // a child process, so every case starts from this same empty state.
  std::stringstream s;
  Write::Stream out(s);
  Write::RiffStream riff(out);
  // 256 is the first number that no longer fits in two hex digits.
  EXPECT_DEATH(FCCn(FCC("##wb"), 256), "src/Utl.cpp.*x >= 0 && x < 256");
  EXPECT_DEATH(FCCn(FCC("JUNK"), 1), "src/Utl.cpp.*FCCn.*false");
  EXPECT_DEATH(FCCParser(FCC("JUNK")).StreamIndex(), "src/FCCParser.cpp.*_StreamIndex >= 0");
  // movi is a list id, which PushFixedSize refuses.
  EXPECT_DEATH(riff.PushFixedSize(FCC("movi"), 4), "src/Write/RiffStream.cpp.*!IsList\\( fcc \\)");
  // A plain Push followed by PopFixedSize: the check shows PopFixedSize wants the last recorded
  // size position to be zero, which a plain Push does not leave.
  EXPECT_DEATH((riff.Push(FCC("data")), riff.PopFixedSize()),
               "src/Write/RiffStream.cpp.*_ChunkSizePos.back\\(\\) == 0");
  WaveFormatEx inconsistent;
  // cbSize claims 2 extra bytes while _Extra stays empty, so the format is inconsistent.
  inconsistent._Format.cbSize = 2;
  EXPECT_DEATH(inconsistent.WriteToStream(out), "src/WaveFormatEx.cpp.*IsConsistent\\(\\)");
}

// The whole report, in the form assert() gives it, and then an abort.
TEST(InvariantsDeathTest, ReportTakesTheFormOfAssert) {
  // The pattern is anchored at both ends, so the assertion line must be all that reaches stderr,
  // and the process must die of SIGABRT rather than exit.
  EXPECT_EXIT(FCCn(FCC("##wb"), 256), testing::KilledBySignal(SIGABRT),
              "^avi20_tests: src/Utl.cpp:[0-9]+: AVI20::FOURCC AVI20::FCCn\\(FOURCC, int\\): "
              "Assertion `x >= 0 && x < 256' failed\\.\n$");
}

TEST(RiffStream, PushAndPopPatchSizesAndPadOddChunks) {
  MemFile file;
  Write::Stream out(file);
  Write::RiffStream riff(out);
  // The list's size counts its 4-byte type and the 100 zeros, 104, and it ends at 112; the 7-byte
  // data chunk takes 8 + 7 plus one pad byte, ending at 128; the fixed chunk takes 8 + 3 plus a
  // pad, ending at 140.
  riff.Push(FCC("movi"));
  out.WriteZeros(100);
  riff.Pop();
  riff.Push(FCC("data"));
  out.Write("1234567", 7);
  riff.Pop();
  riff.PushFixedSize(FCC("fixd"), 3);
  out.Write("abc", 3);
  riff.PopFixedSize();
  EXPECT_EQ(riff.Depth(), 0);
  // Flush hands the pending bytes to the MemFile; before it the file may hold only whole blocks.
  out.Flush();

  const Bytes& b = file.data();
  ASSERT_EQ(b.size(), 112u + 16u + 12u);
  EXPECT_EQ(Fcc(b, 0), "LIST");
  EXPECT_EQ(U32(b, 4), 104u);
  EXPECT_EQ(Fcc(b, 8), "movi");
  EXPECT_EQ(Fcc(b, 112), "data");
  EXPECT_EQ(U32(b, 116), 7u);
  EXPECT_EQ(b[127], 0);  // pad byte
  EXPECT_EQ(Fcc(b, 128), "fixd");
  EXPECT_EQ(U32(b, 132), 3u);
  // The position includes the pad bytes, so it matches the file size.
  EXPECT_EQ(out.Position(), b.size());
}

TEST(RiffStream, PushOpensRiffListOrPlainChunk) {
  struct Case {
    const char* fcc;
    const char* id;
    std::uint64_t headerSize;
  };
  const Case cases[] = {{"AVI ", "RIFF", 12}, {"AVIX", "RIFF", 12}, {"hdrl", "LIST", 12},
                        {"strl", "LIST", 12}, {"odml", "LIST", 12}, {"movi", "LIST", 12},
                        {"dmlh", "dmlh", 8}};
  // RIFF and LIST headers take 12 bytes with a size of 4 for their type; a plain id such as dmlh
  // gets an 8-byte header with size 0.
  for (const Case& c : cases) {
    MemFile file;
    Write::Stream out(file);
    Write::RiffStream riff(out);
    const char* f = c.fcc;
    riff.Push(FCC({f[0], f[1], f[2], f[3], 0}));
    riff.Pop();
    out.Flush();
    ASSERT_EQ(file.data().size(), c.headerSize) << c.fcc;
    EXPECT_EQ(Fcc(file.data(), 0), c.id);
    EXPECT_EQ(U32(file.data(), 4), c.headerSize - 8);
  }
}

TEST(RiffStream, PadToEndsTheNextBytesOnTheAlignment) {
  struct Case {
    std::uint64_t start;
    int extra;
    std::int64_t junkPayload;
  };  // -1: nothing
  // PadTo writes a JUNK chunk so that the position plus `extra` lands on a 512 boundary. From 510
  // the 8-byte header no longer fits before 512, so the chunk reaches 1024: 510 + 8 + 506. From
  // 504 the header alone fills the gap. From 102 with 12 extra: 102 + 8 + 390 + 12 = 512. Starts
  // at 0 and 512 get no chunk.
  const Case cases[] = {
      {504, 0, 0}, {510, 0, 506},        {102, 12, 390}, {512, 12, -1},
      {0, 0, -1},  {1024 + 100, 0, 404}, {600, 12, 404},
  };
  for (const Case& c : cases) {
    MemFile file;
    Write::Stream out(file);
    out.WriteZeros(c.start);
    Write::RiffStream(out).PadTo(512, c.extra);
    out.Flush();
    const Bytes& b = file.data();
    if (c.junkPayload < 0) {
      EXPECT_EQ(b.size(), c.start) << c.start;
      continue;
    }
    ASSERT_EQ(b.size(), c.start + 8 + std::uint64_t(c.junkPayload)) << c.start;
    EXPECT_EQ(Fcc(b, c.start), "JUNK");
    EXPECT_EQ(U32(b, c.start + 4), std::uint32_t(c.junkPayload));
    EXPECT_EQ((b.size() + std::uint64_t(c.extra)) % 512, 0u);
  }
}

// The chunk is 8 bytes of header and 50 of format, the 18-byte WAVEFORMATEX plus the 32 extra
// bytes cbSize gives; the tag sits at 8, cbSize at 24 and wNumCoef at 28, inside the extra bytes.
TEST(RiffStream, WritesWaveFormatSizedByCbSize) {
  MemFile file;
  Write::Stream out(file);
  Write::RiffStream(out).Write(FCC("strf"), AdpcmFormat44100Stereo());
  out.Flush();
  const Bytes& b = file.data();
  ASSERT_EQ(b.size(), 58u);
  EXPECT_EQ(U32(b, 4), 50u);
  EXPECT_EQ(U16(b, 8), 2u);    // format tag
  EXPECT_EQ(U16(b, 24), 32u);  // cbSize
  EXPECT_EQ(U16(b, 28), 7u);   // wNumCoef
}

TEST(ChunkHeader, ReadsPlainAndListHeaders) {
  RiffBuilder riff;
  riff.List("hdrl").End();
  const std::uint32_t payload = 7;
  // Chunk is handed a 4-byte value, so the chunk's size is 4, not 7.
  riff.Chunk("avih", payload);
  const Bytes bytes = riff.Take();
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  Read::Stream s(in);

  const Read::ChunkHeader list = Read::ChunkHeader::Read(s);
  EXPECT_EQ(list._Fcc, FCC("hdrl"));
  EXPECT_EQ(list._ChunkSize, 4u);
  EXPECT_TRUE(list._IsList);
  EXPECT_EQ(list._Pos, 0u);
  // Reading a list header consumes its type as well, so the next header starts at 12.
  EXPECT_EQ(s.Position(), 12);

  const Read::ChunkHeader chunk = Read::ChunkHeader::Read(s);
  EXPECT_EQ(chunk.Name(), "avih");
  EXPECT_EQ(chunk._ChunkSize, 4u);
  EXPECT_FALSE(chunk._IsList);
  EXPECT_EQ(chunk._Pos, 12u);
  EXPECT_TRUE(Read::ChunkHeader::Invalid().IsInvalid());
  EXPECT_FALSE(chunk.IsInvalid());
}

TEST(ReadStream, SizeIsFoundOnceAndKeepsThePosition) {
  std::istringstream in(std::string(1000, 'x'));
  Read::Stream s(in);
  s.Seek(123);
  EXPECT_EQ(s.Size(), 1000);
  EXPECT_EQ(s.Position(), 123);
  in.str(std::string(10, 'x'));  // cached: not asked again
  EXPECT_EQ(s.Size(), 1000);
}

// Positions are kept by the wrapper; reads must land where a plain seek would
// put them, on a string stream, on a stream without a buffer and on a file.
TEST(ReadStream, SkipsPeeksAndSeeksLandOnTheRightBytes) {
  const Bytes content = RandomBytes(100000, 9);
  const vantle_test::TempDir dir("avi20-read-stream");
  const std::string path = dir.File("content.bin");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
  std::istringstream text(std::string(content.begin(), content.end()));
  MemFile memory(content);
  std::ifstream file(path, std::ios::binary);
  // The casts give the initializer list one element type; the loop runs the same checks on a
  // string stream, a MemFile and a file on disk.
  for (std::istream* raw : {static_cast<std::istream*>(&text), static_cast<std::istream*>(&memory),
                            static_cast<std::istream*>(&file)}) {
    Read::Stream s(*raw);
    std::uint8_t got[64];
    // Position, size and reads at a sequence of targets: forward skips short
    // and long, backwards, and the same place again.
    for (std::uint64_t pos : {0ull, 10ull, 3000ull, 3000ull, 20000ull, 19000ull, 99990ull}) {
      s.Seek(pos);
      EXPECT_EQ(s.Position(), std::int64_t(pos));
      EXPECT_TRUE(s.Peek(got, 4));
      EXPECT_EQ(s.Position(), std::int64_t(pos));
      EXPECT_EQ(Bytes(got, got + 4), Bytes(content.begin() + std::ptrdiff_t(pos),
                                           content.begin() + std::ptrdiff_t(pos) + 4));
      EXPECT_TRUE(s.Read(got, 10));
      EXPECT_EQ(s.Position(), std::int64_t(pos + 10));
      EXPECT_EQ(Bytes(got, got + 10), Bytes(content.begin() + std::ptrdiff_t(pos),
                                            content.begin() + std::ptrdiff_t(pos) + 10));
    }
    EXPECT_EQ(s.Size(), 100000);
    // Past the end: the read fails and the stream stays failed until cleared.
    s.Seek(99995);
    EXPECT_FALSE(s.Read(got, 10));
    EXPECT_FALSE(s.IsGood());
    // A failed stream reports its position as -1, and the seek to 0 that follows does not clear
    // the failure; Clear does.
    EXPECT_EQ(s.Position(), -1);
    s.Seek(0);
    EXPECT_FALSE(s.Read(got, 1));
    s.Clear();
    s.Seek(5);
    EXPECT_TRUE(s.Read(got, 1));
    EXPECT_EQ(got[0], content[5]);
    s.Seek(200000);  // beyond the end, then a short skip from there
    EXPECT_FALSE(s.Read(got, 1));
  }
}

TEST(WriteStream, GathersBytesIntoAlignedBlocks) {
  MemFile file;
  {
    Write::Stream out(file);
    const Bytes data = RandomBytes(Write::Stream::kBlockSize * 3, 5);
    std::size_t done = 0;
    for (std::size_t size : {100ul, 5000ul, Write::Stream::kBlockSize * 2, 77ul}) {
      // After each write the file holds the whole blocks in `done` and the rest waits in the
      // stream, while Position already counts every byte.
      out.Write(data.data() + done, size);
      done += size;
      // Only whole blocks have reached the file so far.
      EXPECT_EQ(file.data().size(), done / Write::Stream::kBlockSize * Write::Stream::kBlockSize);
      EXPECT_EQ(out.Position(), done);
    }
    out.Seek(10);  // pending bytes go first
    EXPECT_EQ(Bytes(file.data()), Bytes(data.begin(), data.begin() + std::ptrdiff_t(done)));
    // These two bytes overwrite offsets 10 and 11 and reach the file when the stream is destroyed.
    out.Write("xy", 2);
  }  // and on destruction
  EXPECT_EQ(file.data()[10], 'x');
  EXPECT_EQ(file.data()[11], 'y');
}

TEST(WriteStream, KeepsItsPositionAcrossReadsOfTheSameFile) {
  MemFile file;
  Write::Stream out(file);
  out.WriteZeros(3000);
  EXPECT_EQ(out.Position(), 3000u);
  // The reader wraps the writer itself and sees all 3000 written bytes without an explicit Flush.
  Read::Stream in(out);
  EXPECT_EQ(in.Size(), 3000);
  in.Seek(10);
  char c;
  in.Read(&c, 1);
  // Writing after the read still lands at 20 and overwrites; the file keeps its size of 3000.
  out.Seek(20);
  out.Write("ab", 2);
  EXPECT_EQ(out.Position(), 22u);
  out.Flush();
  EXPECT_EQ(file.data()[20], 'a');
  EXPECT_EQ(file.data().size(), 3000u);
}

TEST(WaveFormatEx, BuiltFromARecordCarriesItsExtraBytes) {
  const WaveFormatEx adpcm = AdpcmFormat44100Stereo();
  EXPECT_TRUE(adpcm.IsConsistent());
  EXPECT_EQ(adpcm._Extra.size(), 32u);
  EXPECT_EQ(adpcm.Size(), 50u);
  // The copy owns its extra bytes: equal contents at a different address.
  const WaveFormatEx copy = adpcm;  // deep
  EXPECT_EQ(copy._Extra, adpcm._Extra);
  EXPECT_NE(copy._Extra.data(), adpcm._Extra.data());

  // A record shorter than its cbSize claims is cut to what is there.
  Bytes record(40);
  // Only 40 bytes are copied, the 18-byte header and 22 of the 32 extra bytes, so the record read
  // back has cbSize cut to 22.
  adpcm.CopyTo(record.data(), record.size());
  const WaveFormatEx cut(record.data(), record.size());
  EXPECT_EQ(cut._Format.cbSize, 22u);
  EXPECT_EQ(cut._Extra.size(), 22u);
  EXPECT_TRUE(cut.IsConsistent());
}

TEST(WaveFormatEx, CopyToStopsAtTheCapacity) {
  WaveFormatEx big;
  big._Format.wFormatTag = 2;
  big._Format.cbSize = 1000;
  big._Extra.assign(1000, 0xAB);
  struct Case {
    std::size_t capacity;
    std::size_t copied;
  };
  // CopyTo copies the capacity or the whole 18 + 1000 = 1018 bytes, whichever is less; the 4 guard
  // bytes past the capacity must keep 0xEE.
  for (const Case& c : {Case{50, 50}, Case{10, 10}, Case{2000, 1018}, Case{0, 0}}) {
    Bytes dst(c.capacity + 4, 0xEE);
    EXPECT_EQ(big.CopyTo(dst.data(), c.capacity), c.copied);
    for (std::size_t i = c.copied; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xEE) << c.capacity;
  }
}

TEST(WaveFormatEx, ReadsHeaderAndExtraFromAStream) {
  MemFile file;
  Write::Stream out(file);
  AdpcmFormat44100Stereo().WriteToStream(out);
  // The reader wraps the same writer, so it seeks back to 0 to read the format just written.
  Read::Stream in(out);
  in.Seek(0);
  const WaveFormatEx back = WaveFormatEx::FromStream(in);
  EXPECT_EQ(back._Extra, AdpcmFormat44100Stereo()._Extra);
  EXPECT_EQ(back._Format.nAvgBytesPerSec, 44361u);

  const WaveFormatEx pcm = WaveFormatEx::PCM(44100, 16, 2);
  // Block align is channels times bytes per sample, 2 * 16 / 8 = 4, and the byte rate 44100 * 4 =
  // 176400; for 8-bit mono at 8000 Hz the rate is 8000.
  EXPECT_EQ(pcm._Format.nBlockAlign, 4u);
  EXPECT_EQ(pcm._Format.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(PCMWFX(8000, 8, 1).nAvgBytesPerSec, 8000u);
}

}  // namespace
