/*
 * Checks the writer's files byte for byte against hand-built GIF layouts. These are the fixed
 * opening (signature, screen descriptor, looping extension and a 29-space comment), the closing
 * comment and trailer, the control and descriptor bytes of a first whole frame, and the 29-byte
 * blank image used for repeated frames. It also checks that the closing is written once however
 * the writer ends. Cat, Text, Slice and Occurrences build and inspect byte vectors; Slice returns
 * empty when out of range, so a short file fails a comparison instead of reading past its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GIFMaker/Writer.h"
#include "gif_test_support.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using GifTest::Picture;
using GifTest::Rgb;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Header, screen descriptor, looping block and the opening comment.
Bytes Opening(int width, int height) {
  // Width and height are little-endian; the looping block carries loop count 0, and the comment's
  // length byte 0x1D is the 29 spaces that follow.
  return Cat({Text("GIF89a"),
              {uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), 0x77,
               0x00, 0x00},
              {0x21, 0xFF, 0x0B},
              Text("NETSCAPE2.0"),
              {0x03, 0x01, 0x00, 0x00, 0x00},
              {0x21, 0xFE, 0x1D},
              Bytes(29, 0x20),
              {0x00}});
}

// Closing comment (with its zero byte) and trailer.
Bytes Closing() {
  // Length 0x15 is the 20 text bytes plus a zero byte, then the block terminator and trailer; the
  // opening is 65 bytes and this is 26, giving the 91-byte empty file.
  return Cat({{0x21, 0xFE, 0x15}, Text("Created by Quorvanta"), {0x00, 0x00, 0x3B}});
}

// Control block with the delay little-endian and transparent index 1, a 1 by 1 descriptor at the
// origin with a two-entry local table of black, then LZW code size 2, one two-byte data block and
// a terminator: 29 bytes in all.
Bytes BlankImage(int delay) {
  return {0x21,
          0xF9,
          0x04,
          0x05,
          uint8_t(delay),
          uint8_t(delay >> 8),
          0x01,
          0x00,
          0x2C,
          0x00,
          0x00,
          0x00,
          0x00,
          0x01,
          0x00,
          0x01,
          0x00,
          0x80,
          0x00,
          0x00,
          0x00,
          0x00,
          0x00,
          0x00,
          0x02,
          0x02,
          0x4C,
          0x01,
          0x00};
}

Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
  return from + count <= bytes.size() ? Bytes(bytes.begin() + from, bytes.begin() + from + count)
                                      : Bytes();
}

size_t Occurrences(const Bytes& bytes, const std::string& text) {
  size_t count = 0;
  // Advancing one byte past each match also counts matches that overlap.
  for (auto at = bytes.begin();
       (at = std::search(at, bytes.end(), text.begin(), text.end())) != bytes.end(); ++at)
    ++count;
  return count;
}

class WriterLayout : public ::testing::Test {
 protected:
  vantle_test::TempDir dir{"gifmaker-test"};
  std::string path = dir.File("out.gif");
};

TEST_F(WriterLayout, AWriterWithoutFramesWritesTheFixed91ByteFile) {
  {
    GIFMaker::Writer writer(path.c_str(), 300, 2, 4, 10);
    writer.Finalize();
    EXPECT_FALSE(writer.WasError());
  }
  const Bytes file = GifTest::ReadBytes(path);
  EXPECT_EQ(file.size(), 91u);
  EXPECT_EQ(file, Cat({Opening(300, 2), Closing()}));
}

TEST_F(WriterLayout, TheFirstFrameIsWholeWithAFullTableAndTransparentIndex255) {
  Picture red(5, 3);
  red.Fill(Rgb{255, 0, 0});
  {
    GIFMaker::Writer writer(path.c_str(), 5, 3, 4, 10);
    ASSERT_TRUE(writer.WriteFrame(red.Data(), red.Stride()));
  }
  const Bytes file = GifTest::ReadBytes(path);
  const Bytes opening = Opening(5, 3);
  // Lower bound: opening, 8 control bytes, 10 descriptor bytes, a 768-byte table of 256 three-byte
  // entries, the code-size byte and the closing.
  ASSERT_GT(file.size(), opening.size() + 8 + 10 + 768 + 1 + Closing().size());
  EXPECT_EQ(Slice(file, 0, opening.size()), opening);
  size_t at = opening.size();
  // Delay 0x0A is 10 hundredths at 10 fps, and the transparent index is 255.
  EXPECT_EQ(Slice(file, at, 8), (Bytes{0x21, 0xF9, 0x04, 0x05, 0x0A, 0x00, 0xFF, 0x00}));
  at += 8;
  EXPECT_EQ(Slice(file, at, 10),
            (Bytes{0x2C, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x03, 0x00, 0x87}));
  at += 10;
  const Bytes table = Slice(file, at, 768);
  EXPECT_EQ(file[at + 768], 0x08);  // LZW minimum code size
  EXPECT_EQ(Slice(file, file.size() - Closing().size(), Closing().size()), Closing());

  const GifTest::DecodedGif gif = GifTest::DecodeGif(path);
  ASSERT_TRUE(gif.ok);
  ASSERT_EQ(gif.images.size(), 1u);
  const int index = gif.images[0].indices[0];
  EXPECT_LT(index, 255);
  // The red pixel's entry must hold exactly these bytes, and entry 255, the transparent one, stays
  // black.
  EXPECT_EQ(Slice(table, index * 3, 3), (Bytes{254, 2, 4}));
  EXPECT_EQ(Slice(table, 255 * 3, 3), (Bytes{0, 0, 0}));
}

TEST_F(WriterLayout, ARepeatedFrameIsTheFixedBlankImage) {
  const Picture picture = GifTest::Gradient(8, 8, 4);
  {
    GIFMaker::Writer writer(path.c_str(), 8, 8, 4, 15);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writer.WriteFrame(picture.Data(), picture.Stride()));
  }
  const Bytes file = GifTest::ReadBytes(path);
  const size_t end = file.size() - Closing().size();
  // Delays at 15 fps run 6, 7, 7.
  EXPECT_EQ(Slice(file, end - 58, 29), BlankImage(7));
  EXPECT_EQ(Slice(file, end - 29, 29), BlankImage(7));
}

TEST_F(WriterLayout, TheClosingCommentIsWrittenExactlyOnce) {
  const Picture picture = GifTest::Gradient(6, 4, 1);
  enum Ending { kDestroyOnly, kFinalizeThenDestroy, kFinalizeTwice };
  size_t size = 0;
  for (Ending ending : {kDestroyOnly, kFinalizeThenDestroy, kFinalizeTwice}) {
    {
      GIFMaker::Writer writer(path.c_str(), 6, 4, 4, 10);
      ASSERT_TRUE(writer.WriteFrame(picture.Data(), picture.Stride()));
      if (ending != kDestroyOnly) writer.Finalize();
      if (ending == kFinalizeTwice) writer.Finalize();
      EXPECT_FALSE(writer.WasError());
    }
    const Bytes file = GifTest::ReadBytes(path);
    EXPECT_EQ(Occurrences(file, "Created by Quorvanta"), 1u) << ending;
    EXPECT_EQ(Slice(file, file.size() - Closing().size(), Closing().size()), Closing()) << ending;
    // All three endings must give the same size as the previous round.
    if (size) {
      EXPECT_EQ(file.size(), size);
    }
    size = file.size();
  }
}

}  // namespace
