// A store that fills up mid-recording: from some byte on every write fails,
// what came before stays. The writer refuses further chunks, and Finalize
// completes the file in place from the chunks that reached it whole, appends
// nothing, and still reports the failure. Tried with an in-memory file that
// cannot grow past N bytes, and with a real file limited by RLIMIT_FSIZE in a
// child process, read back by our reader and by ffprobe; also where the write
// the store refuses is a hand-over of one short chunk. What the writer says
// the completed file keeps is what the reader finds in it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AVI20/Read/Reader.h"
#include "AVI20/Write/Writer.h"
#include "avi_test_support.h"
#include "support/outside_tools.h"
#include "support/temp_dir.h"

namespace {

using namespace AVI20;
using namespace avitest;

// What a recording session saw of the writer.
struct Session {
  Write::Status status = Write::Status::Ok;
  bool refused = false;      // a chunk was refused
  bool refusesMore = false;  // and so was the next one after it
  bool good = false;         // the writer's IsGood after Finalize
  std::vector<Write::StreamContents> contents;
};

struct Layout {
  const char* name;
  std::uint64_t segmentLimit;
  // Every chunk is handed over as soon as it is written (as chunks that
  // stand for time gone by are), and the pictures are short: most
  // hand-overs are a single chunk of under 1 KiB.
  bool shortHandOvers;
};
const Layout kLayouts[] = {{"one segment", Write::Writer::kDefaultSegmentLimit, false},
                           {"several segments", 400000, false}};
const Layout kShortHandOvers = {"short hand-overs", Write::Writer::kDefaultSegmentLimit, true};

// Writes a two-stream recording as the recorder does, stopping at the first
// chunk refused, then finalises. No test assertions: it also runs in a child.
Session Record(std::iostream& file, const Layout& layout) {
  Session session;
  Write::Stream stream(file);
  Write::Writer writer(stream);
  writer.SetSegmentLimit(layout.segmentLimit);
  Write::MediaStreamWriter video = writer.AddMediaStream(320, 240, 24, FCC("jyv2"), 0, 30);
  Write::MediaStreamWriter audio = writer.AddMediaStream(AdpcmFormat44100Stereo());
  for (int i = 0; i < 70 && !session.refused; ++i) {
    const Bytes block = RandomBytes(2048, std::uint64_t(1000 + i));
    const unsigned size =
        layout.shortHandOvers ? unsigned(1 + 97 * i % 480) : unsigned(3001 + 4999 * i % 27000);
    const Bytes frame = RandomBytes(size, std::uint64_t(i));
    session.refused = !audio.WriteFrame(block.data(), 2048, true) ||
                      (layout.shortHandOvers && !audio.HandOver()) ||
                      !video.WriteFrame(frame.data(), size, i % 10 == 0) ||
                      (layout.shortHandOvers && !video.HandOver());
    if (session.refused) session.refusesMore = !video.WriteFrame(frame.data(), size, true);
  }
  session.status = writer.Finalize();
  session.good = writer.IsGood();
  session.contents = writer.Contents();
  return session;
}

// The chunks of each stream of a finished file, from its indexes.
std::vector<std::vector<IndexedChunk>> Indexed(const Bytes& file) {
  std::vector<std::vector<IndexedChunk>> streams;
  for (const std::uint64_t indx : SuperIndexPositions(file))
    streams.push_back(WalkIndex(file, indx));
  return streams;
}

// Those of `all` whose data lies whole before byte `end` (a missing pad byte
// is no loss).
std::vector<std::vector<IndexedChunk>> WholeBefore(
    const std::vector<std::vector<IndexedChunk>>& all, std::uint64_t end) {
  std::vector<std::vector<IndexedChunk>> streams;
  for (const std::vector<IndexedChunk>& stream : all) {
    streams.emplace_back();
    for (const IndexedChunk& c : stream)
      if (c.dataPos + c.size <= end) streams.back().push_back(c);
  }
  return streams;
}

// Where the first chunk of `reference` begins: the end of its head.
std::uint64_t HeadEnd(const Bytes& reference) {
  std::uint64_t end = UINT64_MAX;
  for (const std::vector<IndexedChunk>& stream : Indexed(reference))
    if (!stream.empty()) end = std::min(end, stream[0].dataPos - 8);
  return end;
}

// Checks what a full store left: nothing past `limit`, and a finished file
// holding exactly the whole chunks before it, read back with the reader as
// `reference` holds them, as the writer's `contents` tell (with no whole
// chunk, a finished file of no chunk); or, when the store refused part of
// the head, a file the reader refuses and contents of no chunk.
void ExpectCompletedPrefix(const Bytes& file, std::uint64_t limit, const Bytes& reference,
                           const std::vector<Write::StreamContents>& contents) {
  EXPECT_LE(file.size(), limit);
  const auto want = WholeBefore(Indexed(reference), limit);
  MemFile in(file);
  Read::Stream stream(in);
  if (limit < HeadEnd(reference)) {
    EXPECT_THROW(Read::Reader reader(stream), std::exception);
    ASSERT_EQ(contents.size(), 2u);
    for (const Write::StreamContents& c : contents) EXPECT_EQ(c._Chunks + c._DataBytes, 0u);
    return;
  }
  ASSERT_NE(U32(file, 4), 0u);  // sized and indexed: finished
  EXPECT_LE(U32(file, 4) + 8ull, file.size());
  EXPECT_EQ(Indexed(file), want);
  Read::Reader reader(stream);
  ASSERT_EQ(reader.NumStreams(), 2);
  ASSERT_EQ(contents.size(), 2u);
  for (int s = 0; s < 2; ++s) {
    Read::MediaStreamReader r = reader.StreamReader(s);
    EXPECT_EQ(contents[std::size_t(s)]._Chunks, r.NumFrames()) << "stream " << s;
    EXPECT_EQ(contents[std::size_t(s)]._DataBytes, r.TotalBytes()) << "stream " << s;
    ASSERT_EQ(r.NumFrames(), want[std::size_t(s)].size()) << "stream " << s;
    for (unsigned i = 0; i < r.NumFrames(); ++i) {
      const IndexedChunk& c = want[std::size_t(s)][i];
      Bytes data(r.FrameSize(i));
      ASSERT_TRUE(r.ReadFrameData(i, data.data()));
      EXPECT_TRUE(
          std::equal(data.begin(), data.end(), reference.begin() + std::ptrdiff_t(c.dataPos)))
          << "stream " << s << " frame " << i;
    }
  }
}

// The byte limits to try on a recording: in its head, across its data (some
// where a chunk ends exactly, one where only an odd chunk's pad byte finds no
// room), at its end and in its 'idx1' placeholder (the last two show only in
// the flush that Finalize makes).
std::vector<std::uint64_t> Limits(const Bytes& reference) {
  std::vector<std::uint64_t> limits = {40000};
  for (int k = 1; k < 8; ++k) limits.push_back(reference.size() * std::uint64_t(k) / 8 + 77);
  const auto chunks = Indexed(reference);
  limits.push_back(chunks[0][20].dataPos + chunks[0][20].size + (chunks[0][20].size & 1));
  for (const IndexedChunk& c : chunks[0])
    if (c.size & 1 && c.dataPos > reference.size() / 2) {
      limits.push_back(c.dataPos + c.size);
      break;
    }
  limits.push_back(chunks[0].back().dataPos + chunks[0].back().size + 1);
  const std::uint64_t idx1 = Find(reference, "idx1");
  if (idx1 != UINT64_MAX) limits.push_back(idx1 + 20);
  return limits;
}

TEST(FullStore, FinalizeCompletesTheFileInPlaceAndReportsTheFailure) {
  for (const Layout& layout : {kLayouts[0], kLayouts[1], kShortHandOvers}) {
    MemFile whole;
    ASSERT_EQ(Record(whole, layout).status, Write::Status::Ok);
    const Bytes reference = whole.data();
    for (const std::uint64_t limit : Limits(reference)) {
      SCOPED_TRACE(testing::Message() << layout.name << ", full at " << limit);
      MemFile file({}, UINT64_MAX, limit);
      const Session session = Record(file, layout);
      EXPECT_EQ(session.status, Write::Status::StreamFailed);
      EXPECT_FALSE(session.good);
      EXPECT_EQ(session.refused, session.refusesMore);
      ExpectCompletedPrefix(file.data(), limit, reference, session.contents);
    }
  }
}

// A store that takes no byte at all and reads back zeros without end, as
// /dev/full does: the completion walks nothing past the file's end.
TEST(FullStore, AStoreThatTakesNothingFailsFinalizeAndEnds) {
  std::fstream full("/dev/full", std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(full.is_open());
  const Session session = Record(full, kLayouts[0]);
  EXPECT_TRUE(session.refused);
  EXPECT_EQ(session.status, Write::Status::StreamFailed);
  // Its size is known: it holds no chunk of either stream.
  ASSERT_EQ(session.contents.size(), 2u);
  for (const Write::StreamContents& c : session.contents) EXPECT_EQ(c._Chunks + c._DataBytes, 0u);
}

// Store limits inside single short chunks, each handed over on its own: in
// a picture's header, data and padding, from the first to the last.
std::vector<std::uint64_t> ShortHandOverLimits(const Bytes& reference) {
  std::vector<std::uint64_t> limits;
  const std::vector<IndexedChunk> pictures = Indexed(reference)[0];
  for (const std::size_t k : {std::size_t(1), pictures.size() / 2, pictures.size() - 1}) {
    const IndexedChunk& c = pictures[k];
    limits.push_back(c.dataPos - 4);
    limits.push_back(c.dataPos + c.size / 2);
    limits.push_back(c.dataPos + c.size + 3);
  }
  return limits;
}

// The same through a file stream on a real file that the system keeps from
// growing past the limit, opened without a buffer as the recorder opens its
// file in the store; ffprobe lists exactly the chunks kept.
TEST(FullStore, ARealFileLimitedInSizeIsCompletedAsOutsideReadersSeeIt) {
  VANTLE_REQUIRE_TOOL("ffprobe");
  vantle_test::TempDir dir("avi20-full-store");
  for (const Layout& layout : {kLayouts[0], kLayouts[1], kShortHandOvers}) {
    MemFile whole;
    ASSERT_EQ(Record(whole, layout).status, Write::Status::Ok);
    const Bytes reference = whole.data();
    const std::vector<std::uint64_t> limits =
        layout.shortHandOvers
            ? ShortHandOverLimits(reference)
            : std::vector<std::uint64_t>{reference.size() / 3 + 5, reference.size() * 3 / 4 + 1000};
    for (const std::uint64_t limit : limits) {
      SCOPED_TRACE(testing::Message() << layout.name << ", full at " << limit);
      const std::string path = dir.File("full.avi");
      const std::string told = dir.File("contents.txt");
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
        const rlimit size = {rlim_t(limit), rlim_t(limit)};
        if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(3);
        std::fstream out;
        out.rdbuf()->pubsetbuf(nullptr, 0);
        out.open(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
        const Session session = Record(out, layout);
        std::ofstream contents(told);
        for (const Write::StreamContents& c : session.contents)
          contents << c._Chunks << " " << c._DataBytes << "\n";
        contents.close();
        _exit(session.status == Write::Status::StreamFailed && session.refused && contents ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      std::ifstream in(path, std::ios::binary);
      const Bytes file((std::istreambuf_iterator<char>(in)), {});
      std::ifstream toldIn(told);
      std::vector<Write::StreamContents> contents;
      for (Write::StreamContents c; toldIn >> c._Chunks >> c._DataBytes;) contents.push_back(c);
      ExpectCompletedPrefix(file, limit, reference, contents);

      const auto want = WholeBefore(Indexed(reference), limit);
      const auto packets = FfprobePackets(path);
      for (int s = 0; s < 2; ++s) {
        std::vector<Packet> expected;
        for (const IndexedChunk& c : want[std::size_t(s)])
          expected.push_back({s, c.size, c.dataPos, c.keyframe});
        EXPECT_EQ(packets[std::size_t(s)], expected) << "stream " << s;
      }
    }
  }
}

}  // namespace
