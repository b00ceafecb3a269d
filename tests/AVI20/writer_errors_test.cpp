// What the writer does when the store fails, when it is released early and
// when its indexes run out of room.
#include <gtest/gtest.h>

#include <exception>
#include <vector>

#include "AVI20/Read/Reader.h"
#include "AVI20/Write/Writer.h"
#include "avi_test_support.h"

namespace {

using namespace AVI20;
using namespace avitest;

// Writes a small two-stream recording into `file` and finalises it.
Write::Status WriteRecording(MemFile& file, bool* framesGood = nullptr,
                             std::uint64_t* writtenBeforeFinalize = nullptr,
                             std::vector<Write::StreamContents>* contents = nullptr) {
  Write::Stream stream(file);
  Write::Writer writer(stream);
  Write::MediaStreamWriter video = writer.AddMediaStream(64, 48, 24, FCC("jyv2"), 0, 30);
  Write::MediaStreamWriter audio = writer.AddMediaStream(AdpcmFormat44100Stereo());
  bool good = true;
  for (int i = 0; i < 40; ++i) {
    good &= video.WriteFrame(RandomBytes(1500, i).data(), 1500, i % 10 == 0);
    good &= audio.WriteFrame(RandomBytes(2048, i).data(), 2048, true);
  }
  if (framesGood) *framesGood = good;
  if (writtenBeforeFinalize) *writtenBeforeFinalize = file.written();
  const Write::Status status = writer.Finalize();
  if (contents) *contents = writer.Contents();
  return status;
}

// What the writer told of the file is what a reader finds in it, for each
// of the file's `streams`. A file that loads has every stream, with or
// without chunks. One whose head the store refused in part holds no
// recording (the reader refuses it, or finds no stream in it), and the
// writer still tells every stream, each without a chunk: telling nothing
// means the file could not be read back at all.
void ExpectContentsAsRead(const Bytes& bytes, const std::vector<Write::StreamContents>& contents,
                          std::size_t streams, bool loads) {
  ASSERT_EQ(contents.size(), streams);
  MemFile file(bytes);
  Read::Stream stream(file);
  std::vector<Write::StreamContents> found;
  bool refused = false;
  try {
    Read::Reader reader(stream);
    for (int s = 0; s < reader.NumStreams(); ++s) {
      const Read::MediaStreamReader r = reader.StreamReader(s);
      found.push_back({r.NumFrames(), r.TotalBytes()});
    }
  } catch (const std::exception&) {
    refused = true;
  }
  if (!loads) {
    EXPECT_TRUE(refused || found.empty()) << found.size() << " streams found";
    for (const Write::StreamContents& c : contents) EXPECT_EQ(c._Chunks + c._DataBytes, 0u);
    return;
  }
  ASSERT_FALSE(refused) << "the reader refuses the file";
  ASSERT_EQ(found.size(), streams);
  for (std::size_t s = 0; s < streams; ++s) {
    EXPECT_EQ(contents[s]._Chunks, found[s]._Chunks) << "stream " << s;
    EXPECT_EQ(contents[s]._DataBytes, found[s]._DataBytes) << "stream " << s;
  }
}

TEST(WriterErrors, FailingStoreIsReportedByFinalize) {
  MemFile reference;
  std::uint64_t captured = 0;
  ASSERT_EQ(WriteRecording(reference, nullptr, &captured), Write::Status::Ok);
  const std::uint64_t total = reference.written();

  struct Case {
    const char* where;
    std::uint64_t limit;
    bool framesGood;
    Write::Status status;
    bool loads;
  };
  // The limit counts every byte written, and the stream hands the data on
  // in blocks: both limits in the data fall in the first block, which the
  // store refuses whole, so the file keeps no more than part of its head.
  const Case cases[] = {
      {"in the head", 1000, false, Write::Status::StreamFailed, false},
      {"in the data", captured / 2, false, Write::Status::StreamFailed, false},
      {"at the last chunk", captured - 1, false, Write::Status::StreamFailed, false},
      {"in the 'idx1' placeholder", captured + 4, true, Write::Status::StreamFailed, true},
      {"in the last index write", total - 1, true, Write::Status::StreamFailed, true},
      {"nowhere", total, true, Write::Status::Ok, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    MemFile file({}, c.limit);
    bool framesGood = false;
    std::vector<Write::StreamContents> contents;
    EXPECT_EQ(WriteRecording(file, &framesGood, nullptr, &contents), c.status);
    EXPECT_EQ(framesGood, c.framesGood);
    ExpectContentsAsRead(file.data(), contents, 2, c.loads);
  }
}

TEST(WriterErrors, WriterReleasedBeforeFinalizeLeavesTheFileAsItStands) {
  for (int frames : {-1, 0, 3}) {  // -1: never started
    MemFile file;
    Write::Stream stream(file);
    Bytes before;
    {
      Write::Writer writer(stream);
      Write::MediaStreamWriter video = writer.AddMediaStream(64, 48, 24, FCC("jyv2"), 0, 30);
      if (frames >= 0) writer.Start();
      for (int i = 0; i < frames; ++i) video.WriteFrame("abc", 3, true);
      stream.Flush();
      before = file.data();
    }
    stream.Flush();
    EXPECT_EQ(file.data(), before) << frames;
  }
}

TEST(WriterErrors, FinalizeOfAFileNeverStartedWritesNothing) {
  MemFile file;
  Write::Stream stream(file);
  Write::Writer writer(stream);
  writer.AddMediaStream(AdpcmFormat44100Stereo());
  EXPECT_EQ(writer.Finalize(), Write::Status::NotStarted);
  stream.Flush();  // bytes gathered in the stream count too
  EXPECT_TRUE(file.data().empty());
}

TEST(WriterErrors, ChunksTooLargeToIndexAreRefused) {
  MemFile file;
  Write::Stream stream(file);
  Write::Writer writer(stream);
  Write::MediaStreamWriter video = writer.AddMediaStream(64, 48, 24, FCC("jyv2"), 0, 30);
  const char byte = 0;
  // The data is not touched: the size alone is refused.
  EXPECT_FALSE(video.WriteFrame(&byte, 0x80000000u, true));
  stream.Flush();
  EXPECT_TRUE(file.data().empty());
  EXPECT_TRUE(video.WriteFrame(&byte, 1, true));
  EXPECT_FALSE(Write::MediaStreamWriter().WriteFrame(&byte, 1, true));
}

// A segment limit of 1 gives every chunk a segment of its own, and every
// segment a standard index: the super index has room for 2014 of them, and
// the writer tells what a reader of the file finds.
TEST(WriterErrors, SuperIndexHoldsAtMost2014StandardIndexes) {
  for (int indexes : {2014, 2015}) {
    MemFile file;
    Write::Stream stream(file);
    Write::Writer writer(stream);
    writer.SetSegmentLimit(1);
    Write::MediaStreamWriter audio = writer.AddMediaStream(AdpcmFormat44100Stereo());
    for (int i = 0; i + 1 < indexes; ++i) audio.WriteFrame("ab", 2, true);
    ASSERT_EQ(writer.NumRIFFs(), indexes);
    EXPECT_EQ(writer.Finalize(), indexes <= 2014 ? Write::Status::Ok : Write::Status::IndexFull);
    stream.Flush();
    const Bytes& b = file.data();
    const std::uint64_t indx = SuperIndexPositions(b).at(0);
    EXPECT_EQ(U32(b, indx + 12), 2014u);
    EXPECT_EQ(WalkIndex(b, indx).size(), 2013u);
    ExpectContentsAsRead(b, writer.Contents(), 1, true);
    ASSERT_EQ(writer.Contents().size(), 1u);
    EXPECT_EQ(writer.Contents()[0]._Chunks, 2013u);
  }
}

}  // namespace
