// A player keeps a copy of the decoded picture for painting; copying only the
// block rows the engine reports as changed must keep that copy equal to the
// picture, whatever the frames change.
#include "Pelk/PelkH263.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace jyv {
namespace {

typedef std::vector<uint8_t> Bytes;

// Five block rows, the last one cut short; rows of 4 * width bytes.
constexpr int kWidth = 50;
constexpr int kHeight = 37;
constexpr int kStride = kWidth * 4;
constexpr int kBlockRows = (kHeight + 7) / 8;

void copyChangedRows(const PelkH263& decoder, const Bytes& picture, Bytes& copy)
{
    for (int r = 0; r < kBlockRows; ++r) {
        if (!decoder.blockRowChanged(r))
            continue;
        const size_t first = static_cast<size_t>(r) * 8 * kStride;
        const size_t end = std::min(first + 8 * kStride, picture.size());
        std::memcpy(copy.data() + first, picture.data() + first, end - first);
    }
}

// Paints a few rectangles of random colour into the picture.
void scribble(Bytes& picture, std::mt19937& random)
{
    const int count = static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
        const int x0 = static_cast<int>(random() % kWidth), y0 = static_cast<int>(random() % kHeight);
        const int x1 = std::min(kWidth, x0 + 1 + static_cast<int>(random() % 12));
        const int y1 = std::min(kHeight, y0 + 1 + static_cast<int>(random() % 6));
        const uint8_t r = static_cast<uint8_t>(random()), g = static_cast<uint8_t>(random()),
                      b = static_cast<uint8_t>(random());
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                uint8_t* p = &picture[static_cast<size_t>(y) * kStride + x * 4];
                p[0] = r;
                p[1] = g;
                p[2] = b;
                p[3] = 255;
            }
        }
    }
}

TEST(ChangedRows, ACopyOfTheChangedRowsFollowsThePicture)
{
    PelkH263 encoder(3, 3, false), decoder(0, 0, false);
    ASSERT_EQ(0, encoder.init(kWidth, kHeight, kStride, PIXEL_FORMAT_RGBA));
    ASSERT_EQ(0, decoder.init(kWidth, kHeight, kStride, PIXEL_FORMAT_BGRA));
    std::mt19937 random(7);
    Bytes source(static_cast<size_t>(kStride) * kHeight, 0), previous;
    scribble(source, random);
    Bytes picture(source.size(), 0), copy(source.size(), 0);
    Bytes out(static_cast<size_t>(PelkH263::requiredEncodeBufferSize(kWidth, kHeight)));
    int unchangedRows = 0, changedRows = 0;
    for (int frame = 0; frame < 60; ++frame) {
        SCOPED_TRACE(frame);
        const size_t size = encoder.compressFrame(source.data(), source.size(),
            previous.empty() ? nullptr : previous.data(), out.data(), out.size());
        ASSERT_GT(size, 0u);
        ASSERT_EQ(0, decoder.tryDecompressFrame(out.data(), size, picture.data(), picture.size()));
        for (int r = 0; r < kBlockRows; ++r)
            (decoder.blockRowChanged(r) ? changedRows : unchangedRows) += 1;
        if (frame == 0) {
            for (int r = 0; r < kBlockRows; ++r)
                EXPECT_TRUE(decoder.blockRowChanged(r)) << "a keyframe changes every row";
        }
        if (size == 1) {
            for (int r = 0; r < kBlockRows; ++r)
                EXPECT_FALSE(decoder.blockRowChanged(r)) << "a no-change frame changes nothing";
        }
        copyChangedRows(decoder, picture, copy);
        ASSERT_EQ(picture, copy);
        previous = source;
        scribble(source, random);
    }
    // The sequence has both kinds of row, so the test shows that rows are
    // left out, not merely that everything is copied.
    EXPECT_GT(unchangedRows, 50);
    EXPECT_GT(changedRows, 50);
    EXPECT_FALSE(decoder.blockRowChanged(-1));
    EXPECT_FALSE(decoder.blockRowChanged(kBlockRows));
}

TEST(ChangedRows, AFrameThatDoesNotDecodeMayHaveChangedEveryRow)
{
    PelkH263 decoder(0, 0, false);
    ASSERT_EQ(0, decoder.init(kWidth, kHeight, kStride, PIXEL_FORMAT_BGRA));
    Bytes picture(static_cast<size_t>(kStride) * kHeight, 0);
    const uint8_t noChange[] = {0};
    ASSERT_EQ(0, decoder.tryDecompressFrame(noChange, 1, picture.data(), picture.size()));
    EXPECT_FALSE(decoder.blockRowChanged(0));
    // Damage: a frame of the right version whose block-type map is cut off.
    const uint8_t damaged[] = {1, 3, 3, 1, 0xFF, 0, 0, 0, 7};
    decoder.decompressFrame(damaged, sizeof damaged, picture.data(), picture.size());
    for (int r = 0; r < kBlockRows; ++r)
        EXPECT_TRUE(decoder.blockRowChanged(r));
}

TEST(ChangedRows, CodingAFrameLeavesNoRowReportedUnchanged)
{
    // One engine decodes a keyframe, which changes every row, and then codes
    // a frame with no changed block: its block-type map is the coded frame's
    // now, and must not make the decoded rows look unchanged.
    PelkH263 encoder(3, 3, false), engine(3, 3, false);
    ASSERT_EQ(0, encoder.init(kWidth, kHeight, kStride, PIXEL_FORMAT_RGBA));
    ASSERT_EQ(0, engine.init(kWidth, kHeight, kStride, PIXEL_FORMAT_RGBA));
    std::mt19937 random(3);
    Bytes source(static_cast<size_t>(kStride) * kHeight, 0), picture(source.size(), 0);
    scribble(source, random);
    Bytes out(static_cast<size_t>(PelkH263::requiredEncodeBufferSize(kWidth, kHeight)));
    const size_t keyframe
        = encoder.compressFrame(source.data(), source.size(), nullptr, out.data(), out.size());
    ASSERT_GT(keyframe, 1u);
    ASSERT_EQ(0, engine.tryDecompressFrame(out.data(), keyframe, picture.data(), picture.size()));
    for (int r = 0; r < kBlockRows; ++r)
        ASSERT_TRUE(engine.blockRowChanged(r));

    // The engine's own first frame is a keyframe; the second codes nothing.
    ASSERT_GT(engine.compressFrame(picture.data(), picture.size(), nullptr, out.data(), out.size()), 1u);
    ASSERT_EQ(
        1u, engine.compressFrame(picture.data(), picture.size(), picture.data(), out.data(), out.size()));
    for (int r = 0; r < kBlockRows; ++r)
        EXPECT_TRUE(engine.blockRowChanged(r)) << r;
}

} // namespace
} // namespace jyv
