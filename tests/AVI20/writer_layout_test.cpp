// The capture layout the writer produces and what the finaliser fills in,
// checked byte by byte against finished files.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>

#include "AVI20/Write/Writer.h"
#include "avi_test_support.h"
#include "support/temp_dir.h"

namespace {

using namespace AVI20;
using namespace avitest;

// Serves as the video stream's handler and as the compression code in its format, so the head
// tests find it both at 112 and at 188.
constexpr FOURCC kJyv2 = FCC("jyv2");

// A writer on an in-memory file.
struct Capture {
  // Members are built in declaration order: the file exists before the stream wraps it, and the
  // stream exists before the writer uses it. Reordering them would hand the stream or the writer
  // an object that is not yet constructed.
  MemFile file;
  Write::Stream stream{file};
  Write::Writer writer{stream};
  // Flushes first because the stream gathers bytes before passing them on. The reference is to the
  // file's own buffer, so a caller that needs a snapshot across later writes copies it, as
  // SecondFinalizeWritesNothing does.
  const Bytes& bytes() {
    stream.Flush();
    return file.data();
  }
};

// The main header's data starts at 32: the 12-byte 'RIFF' head, the 12-byte 'hdrl' list head and
// the 8-byte 'avih' chunk head. `offset` is a field offset within AVIMAINHEADER.
std::uint64_t AvihField(std::size_t offset) { return 32 + offset; }

// Halves the stereo format's channels and its 2048-byte block align, so each 1024-byte chunk
// written with it is one block. AudioChunksAreKeyframesSizedInBlocks relies on that when it
// expects a duration of 10 for 10 chunks.
WaveFormatEx AdpcmMono44100() {
  WaveFormatEx f = AdpcmFormat44100Stereo();
  f._Format.nChannels = 1;
  f._Format.nBlockAlign = 1024;
  f._Format.nAvgBytesPerSec = 22180;
  return f;
}

TEST(WriterLayout, RecorderFileHeadMatchesTheCaptureLayout) {
  Capture c;
  c.writer.AddMediaStream(320, 240, 24, kJyv2, 0, 30);
  c.writer.AddMediaStream(AdpcmFormat44100Stereo());
  c.writer.Start();
  const Bytes& b = c.bytes();
  // 130048 is 65536, where the 'movi' data begins, plus one standard index placeholder per stream,
  // each 8 + 32248 = 32256 bytes, reserved before any chunk.
  ASSERT_EQ(b.size(), 130048u);  // data chunks begin here

  struct Row {
    std::uint64_t pos;
    const char* id;
    std::uint32_t size;
    const char* type;
  };
  // Each chunk's position plus 8 plus its size gives the next chunk at the same level. For
  // example, 'indx' at 212 + 8 + 32248 = 32468 is where the second 'strl' begins. The 'RIFF' and
  // 'movi' sizes are still 0 because only Finalize fills them.
  const Row rows[] = {
      {0, "RIFF", 0, "AVI "},          {12, "LIST", 65106, "hdrl"},
      {24, "avih", 56, nullptr},       {88, "LIST", 32372, "strl"},
      {100, "strh", 56, nullptr},      {164, "strf", 40, nullptr},
      {212, "indx", 32248, nullptr},   {32468, "LIST", 32382, "strl"},
      {32480, "strh", 56, nullptr},    {32544, "strf", 50, nullptr},
      {32602, "indx", 32248, nullptr}, {64858, "LIST", 260, "odml"},
      {64870, "dmlh", 248, nullptr},   {65126, "JUNK", 390, nullptr},
      {65524, "LIST", 0, "movi"},      {65536, "ix00", 32248, nullptr},
      {97792, "ix01", 32248, nullptr},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Fcc(b, r.pos), r.id) << r.pos;
    EXPECT_EQ(U32(b, r.pos + 4), r.size) << r.pos;
    // Only 'RIFF' and 'LIST' entries carry a type after their size.
    if (r.type) {
      EXPECT_EQ(Fcc(b, r.pos + 8), r.type) << r.pos;
    }
  }

  // Main header: zero but for the padding granularity and the flags.
  for (std::size_t field = 0; field < 14; ++field) {
    // Fields 2 and 3 are dwPaddingGranularity and dwFlags. The stream count, buffer size and
    // picture size stay 0 at Start even with two streams; the finaliser fills them, as ThreeFrames
    // checks.
    const std::uint32_t expected = field == 2 ? 1 : field == 3 ? 0x10110 : 0;
    EXPECT_EQ(U32(b, 32 + 4 * field), expected) << field;
  }
  // Video stream header: 'vids', handler, scale 1, rate 30; format.
  EXPECT_EQ(Fcc(b, 108), "vids");
  // The 'strh' data begins at 100 + 8 = 108, so fccType lies at 108 and fccHandler at 112. The
  // 'strf' data, a BITMAPINFOHEADER, begins at 172, which puts biCompression at 188.
  EXPECT_EQ(Fcc(b, 112), "jyv2");
  EXPECT_EQ(U32(b, 108 + offsetof(AVISTREAMHEADER, dwScale)), 1u);
  EXPECT_EQ(U32(b, 108 + offsetof(AVISTREAMHEADER, dwRate)), 30u);
  // dwLength stays 0 until the finaliser counts the frames.
  EXPECT_EQ(U32(b, 108 + offsetof(AVISTREAMHEADER, dwLength)), 0u);
  EXPECT_EQ(U32(b, 172), 40u);   // biSize
  EXPECT_EQ(U32(b, 176), 320u);  // biWidth
  EXPECT_EQ(U32(b, 180), 240u);  // biHeight
  EXPECT_EQ(U16(b, 184), 1u);    // biPlanes
  EXPECT_EQ(U16(b, 186), 24u);   // biBitCount
  EXPECT_EQ(Fcc(b, 188), "jyv2");
  // Audio stream header: 'auds', scale and sample size nBlockAlign, rate
  // nAvgBytesPerSec; the 50-byte format.
  EXPECT_EQ(Fcc(b, 32488), "auds");
  // The audio 'strh' data begins at 32480 + 8 = 32488 and its 'strf' data at 32552. The audio
  // stream carries no handler code.
  EXPECT_EQ(U32(b, 32488 + offsetof(AVISTREAMHEADER, fccHandler)), 0u);
  EXPECT_EQ(U32(b, 32488 + offsetof(AVISTREAMHEADER, dwScale)), 2048u);
  EXPECT_EQ(U32(b, 32488 + offsetof(AVISTREAMHEADER, dwSampleSize)), 2048u);
  EXPECT_EQ(U32(b, 32488 + offsetof(AVISTREAMHEADER, dwRate)), 44361u);
  // This is wFormatTag; cbSize follows at offset 16. The 18-byte WAVEFORMATEX plus 32 extra bytes
  // makes the 50-byte format.
  EXPECT_EQ(U16(b, 32552), 2u);
  EXPECT_EQ(U16(b, 32552 + 16), 32u);
}

TEST(WriterLayout, PcmAudioRateIsSampleRateTimesBlockAlign) {
  Capture c;
  c.writer.AddMediaStream(WaveFormatEx::PCM(22050, 16, 2));
  c.writer.Start();
  // 22050 Hz, 16 bits and 2 channels give a block align of 2 * 16 / 8 = 4. So dwScale is 4 and
  // dwRate is 22050 * 4 = 88200, which is 22050 blocks per second.
  EXPECT_EQ(U32(c.bytes(), 108 + offsetof(AVISTREAMHEADER, dwRate)), 88200u);
  EXPECT_EQ(U32(c.bytes(), 108 + offsetof(AVISTREAMHEADER, dwScale)), 4u);
}

TEST(WriterLayout, FirstFrameStartsTheFileLikeStart) {
  const Bytes frame = RandomBytes(300, 1);
  Bytes files[2];
  // Without Start, the first WriteFrame writes the head itself, and both runs must leave
  // byte-identical files. `files` is indexed by the bool, so files[1] is the run that called
  // Start.
  for (bool callStart : {true, false}) {
    Capture c;
    Write::MediaStreamWriter video = c.writer.AddMediaStream(64, 48, 24, kJyv2, 0, 25);
    c.writer.AddMediaStream(AdpcmFormat44100Stereo());
    if (callStart) c.writer.Start();
    EXPECT_TRUE(video.WriteFrame(frame.data(), 300, true));
    files[callStart] = c.bytes();
  }
  EXPECT_EQ(files[0], files[1]);
  // The first chunk lands where RecorderFileHeadMatchesTheCaptureLayout found the end of the head.
  // A keyframe gets the 'db' id.
  EXPECT_EQ(Fcc(files[0], 130048), "00db");
}

// A video-only file of three frames (key 1000, non-key 10, key 11 bytes).
class ThreeFrames : public ::testing::Test {
 protected:
  // Start is never called, so the first WriteFrame writes the head. The sizes 1000, 10 and 11 make
  // both the 512-byte alignment and the odd-size pad show up.
  void SetUp() override {
    Write::MediaStreamWriter video = c.writer.AddMediaStream(320, 240, 24, kJyv2, 0, 30);
    video.WriteFrame(RandomBytes(1000, 1).data(), 1000, true);
    video.WriteFrame(RandomBytes(10, 2).data(), 10, false);
    video.WriteFrame(RandomBytes(11, 3).data(), 11, true);
    ASSERT_EQ(c.writer.Finalize(), Write::Status::Ok);
  }
  Capture c;
};

TEST_F(ThreeFrames, ChunksLieOn512ByteBoundariesWithTheirIds) {
  const Bytes& b = c.bytes();
  // With one stream the head ends earlier. A 12-byte 'JUNK' at 32736 ends at 32756, where the
  // 'movi' list head sits, and that head's 12 bytes bring the single 'ix00' placeholder to 32768.
  EXPECT_EQ(Fcc(b, 32736), "JUNK");
  EXPECT_EQ(U32(b, 32740), 12u);
  EXPECT_EQ(Fcc(b, 32756), "LIST");
  EXPECT_EQ(Fcc(b, 32768), "ix00");
  struct Row {
    std::uint64_t pos;
    const char* id;
    std::uint32_t size;
  };
  // Each chunk starts on a 512-byte boundary. The first is at 32768 + 32256 = 65024; 65024 + 8 +
  // 1000 = 66032 rounds up to 66048; 66048 + 8 + 10 = 66066 rounds up to 66560.
  for (const Row& r : {Row{65024, "00db", 1000}, Row{66048, "00dc", 10}, Row{66560, "00db", 11}}) {
    EXPECT_EQ(Fcc(b, r.pos), r.id);
    EXPECT_EQ(U32(b, r.pos + 4), r.size);
  }
  // The 11-byte chunk is odd, so a zero byte follows its data to keep the next position even.
  EXPECT_EQ(b[66560 + 8 + 11], 0);  // pad byte of the odd chunk
}

TEST_F(ThreeFrames, FinaliserFillsSizesHeadersAndIndexes) {
  const Bytes& b = c.bytes();
  // The last chunk ends at 66560 + 8 + 11 + 1 = 66580. 'idx1' starts at the next 512-byte
  // boundary, 67072, and its 3 entries of 16 bytes end the file at 67072 + 8 + 48 = 67128.
  ASSERT_EQ(b.size(), 67128u);
  EXPECT_EQ(U32(b, 4), 67120u);                    // RIFF: file size - 8
  // The 'movi' size counts from just after its size field, 32756 + 8, up to the start of 'idx1'.
  EXPECT_EQ(U32(b, 32760), 67072u - 32756u - 8u);  // 'movi' up to 'idx1'
  EXPECT_EQ(Fcc(b, 67072), "idx1");
  EXPECT_EQ(U32(b, 67076), 48u);

  // 'avih': 33333 us per frame, 3 frames, 1 stream, first chunk + 8, size.
  const std::uint32_t avih[] = {33333, 0, 1, 0x10110, 3, 0, 1, 1008, 320, 240, 0, 0, 0, 0};
  // 33333 is 1000000 / 30 truncated. 1008 is the largest chunk, 1000 bytes, plus its 8-byte head.
  for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(U32(b, 32 + 4 * i), avih[i]) << i;
  // 'strh' length and buffer size; 'dmlh' total frames.
  EXPECT_EQ(U32(b, 108 + offsetof(AVISTREAMHEADER, dwLength)), 3u);
  EXPECT_EQ(U32(b, 108 + offsetof(AVISTREAMHEADER, dwSuggestedBufferSize)), 1008u);
  const std::uint64_t dmlh = Find(b, "dmlh");
  EXPECT_EQ(U32(b, dmlh + 8), 3u);

  // Super index: one standard index {position, 32256, 3 frames}.
  const std::uint64_t indx = 212;
  // OpenDML super index layout after the 8-byte chunk head: wLongsPerEntry 4, then sub-type and
  // type 0 for an index of indexes, entries in use, chunk id and 12 reserved bytes. Then come
  // 16-byte entries from byte 32 holding position, size and duration. The size 32256 is the whole
  // 'ix00' chunk, head included.
  EXPECT_EQ(U16(b, indx + 8), 4u);
  EXPECT_EQ(b[indx + 10], 0);
  EXPECT_EQ(b[indx + 11], 0);
  EXPECT_EQ(U32(b, indx + 12), 1u);
  EXPECT_EQ(Fcc(b, indx + 16), "00db");
  EXPECT_EQ(U64(b, indx + 32), 32768u);
  EXPECT_EQ(U32(b, indx + 40), 32256u);
  EXPECT_EQ(U32(b, indx + 44), 3u);

  // Standard index: base = first chunk, offsets to data, bit 31 on non-keys.
  const std::uint64_t ix = 32768;
  // A standard index has 2-long entries and type 1 for an index of chunks. Its base at byte 20 is
  // the first chunk's position, and its entries begin at byte 32.
  EXPECT_EQ(U16(b, ix + 8), 2u);
  EXPECT_EQ(b[ix + 11], 1);
  EXPECT_EQ(U32(b, ix + 12), 3u);
  EXPECT_EQ(Fcc(b, ix + 16), "00db");
  EXPECT_EQ(U64(b, ix + 20), 65024u);
  // Offsets point at the data, 8 past each chunk head: 65024 + 8 - 65024 = 8, 66048 + 8 - 65024 =
  // 1032, and 66560 + 8 - 65024 = 1544. The 10-byte non-key chunk has bit 31 set, giving
  // 0x8000000A.
  const std::uint32_t entries[] = {8, 1000, 1032, 0x8000000A, 1544, 11};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(U32(b, ix + 32 + 4 * i), entries[i]) << i;

  // 'idx1': absolute chunk positions, keyframe flags.
  struct Entry {
    const char* id;
    std::uint32_t flags, offset, length;
  };
  // Unlike the standard index, 'idx1' offsets are absolute positions of the chunk heads, and only
  // keyframes carry flag 0x10.
  const Entry idx1[] = {
      {"00db", 0x10, 65024, 1000}, {"00dc", 0, 66048, 10}, {"00db", 0x10, 66560, 11}};
  for (std::size_t i = 0; i < 3; ++i) {
    // Entries start after the 8-byte 'idx1' head at 67072.
    const std::uint64_t e = 67080 + 16 * i;
    EXPECT_EQ(Fcc(b, e), idx1[i].id);
    EXPECT_EQ(U32(b, e + 4), idx1[i].flags);
    EXPECT_EQ(U32(b, e + 8), idx1[i].offset);
    EXPECT_EQ(U32(b, e + 12), idx1[i].length);
  }
}

TEST_F(ThreeFrames, SecondFinalizeWritesNothing) {
  const Bytes before = c.bytes();
  // Because `written` counts every byte handed to the file, it catches a Finalize that rewrote
  // identical bytes, which comparing contents alone would miss.
  const std::uint64_t written = c.file.written();  // rewrites of the same bytes count too
  EXPECT_EQ(c.writer.Finalize(), Write::Status::Ok);
  EXPECT_EQ(c.bytes(), before);
  EXPECT_EQ(c.file.written(), written);
}

TEST(WriterLayout, AudioChunksAreKeyframesSizedInBlocks) {
  Capture c;
  Write::MediaStreamWriter audio = c.writer.AddMediaStream(AdpcmMono44100());
  // Every other chunk is passed as a non-keyframe, yet the index and 'idx1' must mark all of them
  // as keyframes.
  for (int i = 0; i < 10; ++i) audio.WriteFrame(RandomBytes(1024, i).data(), 1024, i % 2 == 0);
  ASSERT_EQ(c.writer.Finalize(), Write::Status::Ok);
  const Bytes& b = c.bytes();
  EXPECT_EQ(U32(b, 108 + offsetof(AVISTREAMHEADER, dwLength)), 10u);
  // 1024 bytes of data plus the 8-byte chunk head.
  EXPECT_EQ(U32(b, 108 + offsetof(AVISTREAMHEADER, dwSuggestedBufferSize)), 1032u);
  const std::uint64_t indx = SuperIndexPositions(b).at(0);
  EXPECT_EQ(Fcc(b, indx + 16), "00wb");
  // With a 1024-byte block align each chunk is one block, so ten chunks last 10.
  EXPECT_EQ(U32(b, indx + 44), 10u);  // duration in blocks
  for (const IndexedChunk& chunk : WalkIndex(b, indx)) {
    EXPECT_TRUE(chunk.keyframe);
    EXPECT_EQ(Fcc(b, chunk.dataPos - 8), "00wb");
  }
  // No video: the picture fields of the main header stay 0.
  for (std::size_t field :
       {offsetof(AVIMAINHEADER, dwMicroSecPerFrame), offsetof(AVIMAINHEADER, dwTotalFrames),
        offsetof(AVIMAINHEADER, dwSuggestedBufferSize), offsetof(AVIMAINHEADER, dwWidth),
        offsetof(AVIMAINHEADER, dwHeight)})
    EXPECT_EQ(U32(b, AvihField(field)), 0u) << field;
  // The 'dmlh' total counts video frames only, so it stays 0.
  EXPECT_EQ(U32(b, Find(b, "dmlh") + 8), 0u);
  const std::uint64_t idx1 = Find(b, "idx1");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(U32(b, idx1 + 12 + 16 * i), 0x10u);
}

TEST(WriterLayout, FileWithoutStreamsGetsAnEmptyIndex) {
  Capture c;
  c.writer.Start();
  ASSERT_EQ(c.writer.Finalize(), Write::Status::Ok);
  const Bytes& b = c.bytes();
  EXPECT_EQ(Fcc(b, 24), "avih");
  EXPECT_EQ(Fcc(b, 96), "odml");
  // Find returns the position of the 'movi' type, so 8 back is the 'LIST' id; the list data starts
  // 12 past it.
  const std::uint64_t movi = Find(b, "movi") - 8;
  EXPECT_EQ((movi + 12) % 512, 0u);
  // With no chunks, the 'movi' list holds only its 4-byte type. An empty 'idx1' follows directly
  // and ends the file 8 bytes later.
  EXPECT_EQ(U32(b, movi + 4), 4u);
  EXPECT_EQ(Fcc(b, movi + 12), "idx1");
  EXPECT_EQ(U32(b, movi + 16), 0u);
  EXPECT_EQ(b.size(), movi + 20);
  EXPECT_EQ(U32(b, 4), b.size() - 8);
}

TEST(WriterLayout, VideoAtZeroFramesPerSecondLeavesFrameTimeZero) {
  Capture c;
  // A rate of 0 frames per second yields a frame time of 0 in 'avih'.
  c.writer.AddMediaStream(8, 8, 24, kJyv2, 0, 0).WriteFrame("x", 1, true);
  ASSERT_EQ(c.writer.Finalize(), Write::Status::Ok);
  EXPECT_EQ(U32(c.bytes(), AvihField(offsetof(AVIMAINHEADER, dwMicroSecPerFrame))), 0u);
}

// A 32248-byte standard index holds (32248 - 24) / 8 = 4028 entries after its 24-byte header. So
// the video's 4029th chunk needs a fresh 'ix00', written directly ahead of that chunk.
TEST(WriterLayout, NewStandardIndexBeforeThe4029thChunkOfAStream) {
  Capture c;
  Write::MediaStreamWriter video = c.writer.AddMediaStream(8, 8, 24, kJyv2, 0, 30);
  Write::MediaStreamWriter audio = c.writer.AddMediaStream(AdpcmMono44100());
  audio.WriteFrame("a", 1, true);  // another stream's chunks do not count
  std::uint64_t before4028 = 0, before4029 = 0;
  for (int i = 1; i <= 4029; ++i) {
    // Positions are taken before each write, so they mark where whatever that write produces
    // begins.
    if (i == 4028) before4028 = c.stream.Position();
    if (i == 4029) before4029 = c.stream.Position();
    video.WriteFrame("v", 1, i % 30 == 1);
  }
  ASSERT_EQ(c.writer.Finalize(), Write::Status::Ok);
  const Bytes& b = c.bytes();
  EXPECT_EQ(Fcc(b, before4028), "00dc");
  EXPECT_EQ(Fcc(b, before4029), "ix00");
  EXPECT_EQ(Fcc(b, before4029 + 32256), "00dc");

  const std::uint64_t indx = SuperIndexPositions(b).at(0);
  // There are two standard indexes. The first lasts 4028 chunks; the second's entry, 16 bytes
  // further at 48, points at the new 'ix00' and lasts 1.
  EXPECT_EQ(U32(b, indx + 12), 2u);
  EXPECT_EQ(U32(b, indx + 44), 4028u);
  EXPECT_EQ(U64(b, indx + 48), before4029);
  EXPECT_EQ(U32(b, indx + 60), 1u);
  EXPECT_EQ(WalkIndex(b, indx).size(), 4029u);
}

// Video-only frames: A of 100 bytes, then B of `size`. When B comes, the
// segment holds 65536 bytes and one chunk, whose 'idx1' entry needs 16.
TEST(WriterLayout, SegmentEndsOnlyWhenTheMeasurePassesTheLimit) {
  const unsigned size = 5000;
  // The measure here is 70552. A limit equal to it keeps one segment and one byte less splits, so
  // only a measure strictly above the limit ends the segment.
  const std::uint64_t measure = 65536 + size + 16;
  for (const std::uint64_t limit : {measure, measure - 1}) {
    Capture c;
    c.writer.SetSegmentLimit(limit);
    Write::MediaStreamWriter video = c.writer.AddMediaStream(8, 8, 24, kJyv2, 0, 30);
    video.WriteFrame(RandomBytes(100, 1).data(), 100, true);
    // A starts at 65024, like ThreeFrames' first chunk, and the position is then already padded up
    // to 65536.
    ASSERT_EQ(c.stream.Position(), 65536u);
    video.WriteFrame(RandomBytes(size, 2).data(), size, false);
    const bool split = limit < measure;
    EXPECT_EQ(c.writer.NumRIFFs(), split ? 2 : 1) << limit;
    const Bytes& b = c.bytes();
    if (!split) {
      EXPECT_EQ(Fcc(b, 65536), "00dc");
      continue;
    }
    // The first segment ends with its 'idx1' placeholder; its sizes are set.
    EXPECT_EQ(Fcc(b, 65536), "idx1");
    EXPECT_EQ(U32(b, 65540), 16u);
    EXPECT_EQ(U32(b, 4), 65560u - 8u);
    EXPECT_EQ(U32(b, 32760), 65536u - 32756u - 8u);
    // The next segment is a 'RIFF' 'AVIX' holding a 'movi' list, whose 12-byte head at 65572 puts
    // the new 'ix00' placeholder at 65584.
    EXPECT_EQ(Fcc(b, 65560), "RIFF");
    EXPECT_EQ(Fcc(b, 65568), "AVIX");
    EXPECT_EQ(Fcc(b, 65572), "LIST");
    EXPECT_EQ(Fcc(b, 65580), "movi");
    EXPECT_EQ(Fcc(b, 65584), "ix00");
    // The first chunk of a later segment follows the placeholders directly.
    EXPECT_EQ(Fcc(b, 65584 + 32256), "00dc");
    EXPECT_NE((65584u + 32256u) % 512, 0u);
  }
}

// Video and audio across several segments, with a segment in which the video
// writes nothing.
TEST(WriterLayout, SegmentedFileIndexesEveryChunk) {
  Capture c;
  // A 200000-byte limit with these sizes must give at least four segments. During frames 60 to 199
  // only 2048-byte audio chunks are written, so at least one segment is expected to lack video.
  c.writer.SetSegmentLimit(200000);
  Write::MediaStreamWriter video = c.writer.AddMediaStream(320, 240, 24, kJyv2, 0, 30);
  Write::MediaStreamWriter audio = c.writer.AddMediaStream(AdpcmFormat44100Stereo());
  std::vector<std::uint32_t> videoSizes, audioSizes;
  std::vector<bool> videoKeys;
  std::vector<int> videoSeeds;
  int videoInFirst = 0;
  for (int i = 0; i < 240; ++i) {
    const bool videoPause = i >= 60 && i < 200;  // the audio goes on alone
    if (!videoPause) {
      // Sizes grow by 37 bytes per frame. Each seed is kept so the data can be regenerated and
      // compared byte for byte.
      const std::uint32_t size = 3000 + 37 * std::uint32_t(i);
      video.WriteFrame(RandomBytes(size, i).data(), size, i % 10 == 0);
      videoSizes.push_back(size);
      videoKeys.push_back(i % 10 == 0);
      videoSeeds.push_back(i);
      // NumRIFFs is read after the write, so a frame that opened the second segment is not counted
      // as in the first.
      videoInFirst += c.writer.NumRIFFs() == 1;
    }
    // Audio is passed as non-key; the checks below take each chunk's key state from the index
    // rather than from this flag.
    audio.WriteFrame(RandomBytes(2048, 1000 + i).data(), 2048, false);
    audioSizes.push_back(2048);
  }
  ASSERT_GE(c.writer.NumRIFFs(), 4);
  ASSERT_EQ(c.writer.Finalize(), Write::Status::Ok);
  const Bytes& b = c.bytes();

  const std::vector<std::uint64_t> indx = SuperIndexPositions(b);
  ASSERT_EQ(indx.size(), 2u);
  const std::vector<IndexedChunk> gotVideo = WalkIndex(b, indx[0]),
                                  gotAudio = WalkIndex(b, indx[1]);
  ASSERT_EQ(gotVideo.size(), videoSizes.size());
  ASSERT_EQ(gotAudio.size(), audioSizes.size());
  for (std::size_t i = 0; i < gotVideo.size(); ++i) {
    EXPECT_EQ(gotVideo[i].size, videoSizes[i]);
    EXPECT_EQ(gotVideo[i].keyframe, videoKeys[i]);
    EXPECT_EQ(Fcc(b, gotVideo[i].dataPos - 8), videoKeys[i] ? "00db" : "00dc");
    const auto data = b.begin() + std::ptrdiff_t(gotVideo[i].dataPos);
    EXPECT_EQ(Bytes(data, data + videoSizes[i]), RandomBytes(videoSizes[i], videoSeeds[i]));
  }
  // One standard index per stream and segment; the video's idle ones are
  // empty, based on their own byte 8, with duration 0.
  EXPECT_EQ(U32(b, indx[0] + 12), std::uint32_t(c.writer.NumRIFFs()));
  EXPECT_EQ(U32(b, indx[1] + 12), std::uint32_t(c.writer.NumRIFFs()));
  int emptyVideoIndexes = 0;
  for (std::uint32_t k = 0; k < U32(b, indx[0] + 12); ++k) {
    const std::uint64_t ix = U64(b, indx[0] + 32 + 16 * k);
    // A zero entry count at byte 12 marks an idle index. Its super index entry's duration, 12
    // bytes into the 16-byte entry, must then be 0 too.
    if (U32(b, ix + 12) != 0) continue;
    ++emptyVideoIndexes;
    EXPECT_EQ(U64(b, ix + 20), ix + 8);
    EXPECT_EQ(U32(b, indx[0] + 44 + 16 * k), 0u);
  }
  EXPECT_GE(emptyVideoIndexes, 1);

  // Only the last RIFF's size is the finaliser's: each one ends where the
  // next begins, the last at the end of the file.
  std::uint64_t riff = 0;
  int riffs = 0;
  for (; riff < b.size(); ++riffs) {
    EXPECT_EQ(Fcc(b, riff), "RIFF");
    EXPECT_EQ(Fcc(b, riff + 8), riffs == 0 ? "AVI " : "AVIX");
    // Advance by the 8-byte head plus the stored size. A wrong size in any segment would leave
    // `riff` short of or past the end.
    riff += 8 + U32(b, riff + 4);
  }
  EXPECT_EQ(riff, b.size());
  EXPECT_EQ(riffs, c.writer.NumRIFFs());

  // Totals: 'avih' counts the first segment's video, 'dmlh' and the stream
  // headers count everything; audio lengths are in blocks.
  const std::uint32_t firstRiffEnd = 8 + U32(b, 4);
  std::uint32_t firstVideo = 0, firstAudio = 0;
  for (const IndexedChunk& ch : gotVideo) firstVideo += ch.dataPos < firstRiffEnd;
  for (const IndexedChunk& ch : gotAudio) firstAudio += ch.dataPos < firstRiffEnd;
  EXPECT_EQ(int(firstVideo), videoInFirst);
  EXPECT_EQ(U32(b, AvihField(offsetof(AVIMAINHEADER, dwTotalFrames))), firstVideo);
  EXPECT_EQ(U32(b, Find(b, "dmlh") + 8), videoSizes.size());
  EXPECT_EQ(U32(b, 108 + offsetof(AVISTREAMHEADER, dwLength)), videoSizes.size());
  // Audio lengths in blocks equal chunk counts here, because each 2048-byte chunk is one block of
  // the stereo format's 2048-byte block align.
  EXPECT_EQ(U32(b, 32488 + offsetof(AVISTREAMHEADER, dwLength)), audioSizes.size());

  // 'idx1' holds the first segment's chunks only, stream by stream.
  const std::uint64_t idx1 = Find(b, "idx1");
  ASSERT_LT(idx1, firstRiffEnd);
  ASSERT_EQ(U32(b, idx1 + 4), 16 * (firstVideo + firstAudio));
  for (std::uint32_t i = 0; i < firstVideo + firstAudio; ++i) {
    // Entries list all video chunks of the first segment, then all audio chunks, not the order in
    // which they were written.
    const IndexedChunk& ch = i < firstVideo ? gotVideo[i] : gotAudio[i - firstVideo];
    const std::uint64_t e = idx1 + 8 + 16 * i;
    // The id must match the one in the chunk's own head, and the offset is that head's absolute
    // position. The flags follow the key state the standard index records.
    EXPECT_EQ(U32(b, e), U32(b, ch.dataPos - 8)) << i;
    EXPECT_EQ(U32(b, e + 4), ch.keyframe ? 0x10u : 0u) << i;
    EXPECT_EQ(U32(b, e + 8), ch.dataPos - 8) << i;
    EXPECT_EQ(U32(b, e + 12), ch.size) << i;
  }
}

// A file stream shares one position between reading and writing; the
// finaliser's read-back must not disturb its writes.
TEST(WriterLayout, FileStreamGetsTheSameBytesAsMemory) {
  // The same recording is written once to memory and once to a real file in a scratch directory.
  // The memory run comes first so its bytes are ready to compare.
  const vantle_test::TempDir dir("avi20-writer-layout");
  const std::string path = dir.File("recording.avi");
  Bytes inMemory;
  for (bool toFile : {false, true}) {
    MemFile memory;
    std::fstream file;
    // The mode in | out | trunc creates or empties the file and allows reading and writing through
    // one stream.
    if (toFile) file.open(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    // MemFile binds to std::iostream&, so both runs drive the same writer code through the same
    // interface.
    std::iostream& raw = toFile ? static_cast<std::iostream&>(file) : memory;
    {
      // Stream and writer live in their own scope, so they are destroyed before the bytes are
      // taken or the file is closed.
      Write::Stream stream(raw);
      Write::Writer writer(stream);
      writer.SetSegmentLimit(200000);
      Write::MediaStreamWriter video = writer.AddMediaStream(64, 48, 24, kJyv2, 0, 30);
      Write::MediaStreamWriter audio = writer.AddMediaStream(AdpcmFormat44100Stereo());
      for (int i = 0; i < 60; ++i) {
        video.WriteFrame(RandomBytes(std::size_t(100 + 333 * i), i).data(), unsigned(100 + 333 * i),
                         i % 5 == 0);
        audio.WriteFrame(RandomBytes(2048, 77 + i).data(), 2048, true);
      }
      ASSERT_EQ(writer.Finalize(), Write::Status::Ok);
      // More than two segments make the finaliser work on a file several RIFFs long.
      ASSERT_GT(writer.NumRIFFs(), 2);
    }
    if (!toFile) {
      inMemory = memory.data();
      continue;
    }
    // Closing flushes the fstream's buffer before the file is read back through a separate stream.
    file.close();
    std::ifstream in(path, std::ios::binary);
    const Bytes onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(onDisk, inMemory);
  }
}

}  // namespace
