// Buffers a caller hands the engine (pictures that may come from a page) are
// never read or written past the sizes the caller gives: a short one is
// refused with a result, not a crash.
#include "Pelk/PelkH263.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace jyv {
namespace {

typedef std::vector<uint8_t> Bytes;

// 3 x 3 blocks with narrow edge blocks, rows padded by 12 bytes. A picture
// ends after the last row's pixels: 19 padded rows and one of 160 bytes.
constexpr int kWidth = 40;
constexpr int kHeight = 20;
constexpr int kStride = kWidth * 4 + 12;
constexpr size_t kPictureBytes = (kHeight - 1) * kStride + kWidth * 4;

// A heap block of exactly the given size, so that AddressSanitizer reports
// any access past its end.
class Exact {
public:
    Exact(const Bytes& content)
        : m_size(content.size())
        , m_bytes(new uint8_t[content.size()])
    {
        std::copy(content.begin(), content.end(), m_bytes.get());
    }
    uint8_t* data() { return m_bytes.get(); }
    size_t size() const { return m_size; }
    Bytes bytes() const { return Bytes(m_bytes.get(), m_bytes.get() + m_size); }

private:
    size_t m_size;
    std::unique_ptr<uint8_t[]> m_bytes;
};

Bytes noise(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

Bytes encodeKeyframe(const Bytes& picture)
{
    PelkH263 encoder(3, 3, false);
    EXPECT_EQ(0, encoder.init(kWidth, kHeight, kStride, PIXEL_FORMAT_RGBA));
    Bytes out(static_cast<size_t>(PelkH263::requiredEncodeBufferSize(kWidth, kHeight)));
    out.resize(encoder.compressFrame(picture.data(), picture.size(), nullptr, out.data(), out.size()));
    EXPECT_GT(out.size(), 1u);
    return out;
}

TEST(CallerBuffers, ASourceShorterThanAPictureIsRefusedUnread)
{
    const Bytes a = noise(kPictureBytes, 1);
    const Bytes b = noise(kPictureBytes, 2);
    const Bytes untouched(static_cast<size_t>(PelkH263::requiredEncodeBufferSize(kWidth, kHeight)), 0xEE);
    for (bool lookAhead : {false, true}) {
        SCOPED_TRACE(lookAhead ? "look-ahead mode" : "normal mode");
        PelkH263 engine(3, 3, lookAhead);
        ASSERT_EQ(0, engine.init(kWidth, kHeight, kStride, PIXEL_FORMAT_RGBA));
        Exact exactA(a);
        Exact shortB(Bytes(b.begin(), b.end() - 1));
        Exact out(untouched);
        // Look-ahead mode: a first call has nothing to code yet; the next one
        // codes a while looking at b.
        if (lookAhead) {
            Exact first(untouched);
            EXPECT_EQ(
                1u, engine.compressFrame(exactA.data(), exactA.size(), nullptr, first.data(), first.size()));
        }
        const uint8_t* other = lookAhead ? exactA.data() : nullptr;
        EXPECT_EQ(0u, engine.compressFrame(shortB.data(), shortB.size(), other, out.data(), out.size()));
        EXPECT_EQ(untouched, out.bytes()) << "nothing written";

        // A picture of exactly its size is read to its last byte and no further.
        Exact exactB(b);
        EXPECT_GT(engine.compressFrame(exactB.data(), exactB.size(), other, out.data(), out.size()), 1u);
        // A size of 0 leaves the check to the caller.
        engine.forceNextFrameToBeAKeyframe();
        EXPECT_GT(engine.compressFrame(exactB.data(), 0, other, out.data(), out.size()), 1u);
    }
}

TEST(CallerBuffers, ADestinationShorterThanAPictureIsRefusedUntouched)
{
    const Bytes picture = noise(kPictureBytes, 3);
    const Bytes keyframe = encodeKeyframe(picture);
    const Bytes badVersion = {2, 3, 3, 1, 0, 0, 0, 0};
    PelkH263 decoder(0, 0, false);
    ASSERT_EQ(0, decoder.init(kWidth, kHeight, kStride, PIXEL_FORMAT_BGRA));

    const Bytes shortPicture(kPictureBytes - 1, 0x5A);
    for (const Bytes& frame : {keyframe, badVersion}) {
        Exact src(frame);
        Exact dst(shortPicture);
        EXPECT_EQ(1, decoder.tryDecompressFrame(src.data(), src.size(), dst.data(), dst.size()));
        decoder.decompressFrame(src.data(), src.size(), dst.data(), dst.size());
        EXPECT_EQ(shortPicture, dst.bytes()) << "neither decoded nor marked";
    }

    // A destination of exactly a picture is written to its last byte: the
    // same pixels as in a buffer with room to spare.
    Exact src(keyframe);
    Exact exact(Bytes(kPictureBytes, 0x5A));
    Bytes roomy(kHeight * kStride, 0x5A);
    EXPECT_EQ(0, decoder.tryDecompressFrame(src.data(), src.size(), exact.data(), exact.size()));
    EXPECT_EQ(0, decoder.tryDecompressFrame(src.data(), src.size(), roomy.data(), roomy.size()));
    EXPECT_EQ(Bytes(roomy.begin(), roomy.begin() + kPictureBytes), exact.bytes());
}

} // namespace
} // namespace jyv
