// A process killed while it completes a file: whichever of the finaliser's
// writes reached the file, the file loads every chunk written before the
// finalisation, with its size, bytes and keyframe flag. Tried at every write,
// with a file that loses its writes from the (k+1)-th on, as a killed
// process loses them; and a file left with a standard index never filled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AVI20/Read/Reader.h"
#include "AVI20/Write/Writer.h"
#include "avi_test_support.h"

namespace {

using namespace AVI20;
using namespace avitest;

struct Sent {
  Bytes data;
  bool keyframe;
};
using Streams = std::vector<std::vector<Sent>>;  // video, sound

struct Layout {
  const char* what;
  std::uint64_t segmentLimit;
};
const Layout kLayouts[] = {{"one segment", Write::Writer::kDefaultSegmentLimit},
                           {"several segments", 120000}};

// Records video and sound into `file`, every chunk handed to the file, then
// finalises it losing every write after the `keptWrites`-th. Returns what
// was sent.
Streams Record(MemFile& file, const Layout& layout, std::uint64_t keptWrites) {
  Streams sent(2);
  Write::Stream stream(file);
  Write::Writer writer(stream);
  writer.SetSegmentLimit(layout.segmentLimit);
  Write::MediaStreamWriter streams[] = {writer.AddMediaStream(64, 48, 24, FCC("jyv2"), 0, 30),
                                        writer.AddMediaStream(AdpcmFormat44100Stereo())};
  for (int i = 0; i < 60; ++i) {
    sent[0].push_back({RandomBytes(std::size_t(300 + 37 * i), std::uint64_t(i)), i % 10 == 0});
    sent[1].push_back({RandomBytes(2048, std::uint64_t(500 + i)), true});
    for (int s = 0; s < 2; ++s) {
      const Sent& c = sent[std::size_t(s)].back();
      EXPECT_TRUE(streams[s].WriteFrame(c.data.data(), unsigned(c.data.size()), c.keyframe));
    }
  }
  stream.Flush();
  file.DropWritesAfter(keptWrites);
  writer.Finalize();
  return sent;
}

// The file loads, and each stream lists exactly the chunks sent.
void ExpectLoadsEveryChunk(const Bytes& bytes, const Streams& sent) {
  MemFile file(bytes);
  Read::Stream stream(file);
  Read::Reader reader(stream);
  ASSERT_EQ(reader.NumStreams(), 2);
  for (int s = 0; s < 2; ++s) {
    Read::MediaStreamReader r = reader.StreamReader(s);
    const std::vector<Sent>& want = sent[std::size_t(s)];
    ASSERT_EQ(r.NumFrames(), want.size()) << "stream " << s;
    for (unsigned i = 0; i < r.NumFrames(); ++i) {
      ASSERT_EQ(r.FrameSize(i), want[i].data.size()) << "stream " << s << " chunk " << i;
      Bytes data(r.FrameSize(i));
      ASSERT_TRUE(r.ReadFrameData(i, data.data()));
      EXPECT_EQ(data, want[i].data) << "stream " << s << " chunk " << i;
      EXPECT_EQ(r.IsKeyframe(i), want[i].keyframe) << "stream " << s << " chunk " << i;
    }
  }
}

// The marks a reader takes a file as finished by: the first RIFF has its
// size and no super index is still zero.
bool LooksFinished(const Bytes& file) {
  if (U32(file, 4) == 0) return false;
  for (const std::uint64_t indx : SuperIndexPositions(file))
    if (U16(file, indx + 8) == 0) return false;
  return true;
}

TEST(InterruptedFinalize, TheFileLoadsEveryChunkAtEveryWrite) {
  for (const Layout& layout : kLayouts) {
    bool lostAWrite = true;
    bool sawUnfinished = false;
    for (std::uint64_t kept = 0; lostAWrite; ++kept) {
      SCOPED_TRACE(testing::Message() << layout.what << ", writes kept " << kept);
      MemFile file;
      const Streams sent = Record(file, layout, kept);
      lostAWrite = file.dropped();
      ExpectLoadsEveryChunk(file.data(), sent);
      // Once it looks finished, its indexes alone list every chunk.
      if (!LooksFinished(file.data())) {
        sawUnfinished = true;
        continue;
      }
      const std::vector<std::uint64_t> indx = SuperIndexPositions(file.data());
      ASSERT_EQ(indx.size(), 2u);
      for (int s = 0; s < 2; ++s)
        EXPECT_EQ(WalkIndex(file.data(), indx[std::size_t(s)]).size(), sent[std::size_t(s)].size())
            << "stream " << s;
    }
    EXPECT_TRUE(sawUnfinished) << layout.what;
  }
}

// A file whose finalisation stopped after its super indexes but before a
// standard index they name (the order an earlier finaliser wrote in): the
// reader finds that stream's chunks by walking the file.
TEST(InterruptedFinalize, AStandardIndexNeverFilledIsWalkedOver) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.what);
    MemFile file;
    const Streams sent = Record(file, layout, UINT64_MAX);
    Bytes bytes = file.data();
    ASSERT_TRUE(LooksFinished(bytes));
    // The last standard index of the sound stream back to its placeholder.
    const std::uint64_t indx = SuperIndexPositions(bytes).at(1);
    const std::uint64_t ix = U64(bytes, indx + 32 + 16 * (U32(bytes, indx + 12) - 1));
    std::fill(bytes.begin() + std::ptrdiff_t(ix + 8),
              bytes.begin() + std::ptrdiff_t(ix + 8 + U32(bytes, ix + 4)), 0);
    ExpectLoadsEveryChunk(bytes, sent);
  }
}

}  // namespace
