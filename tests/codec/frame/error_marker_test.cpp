/*
 * Checks that drawErrorMarker writes only inside the kMarkerWidth by kMarkerHeight area, clipped
 * to the picture, and leaves every other pixel and all row padding at the 0x5A fill. Inside that
 * area each byte must be 0x00 or 0xFF, with all bytes of a pixel alike. The checks run for pixels
 * of 4, 3 and 2 bytes. Codes 1 and 2 must draw different markers, and codes 0, 3 and -1 must draw
 * nothing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ErrorMarker.h"

namespace jyv {
namespace {

struct Picture {
    int width, height, stride, bpp;
    std::vector<uint8_t> bytes;
    // Each row gets 3 padding bytes past the pixels, so writes beyond the width land in bytes that
    // checkMarker tests.
    Picture(int w, int h, int bytesPerPixel)
        : width(w)
        , height(h)
        , stride(w * bytesPerPixel + 3)
        , bpp(bytesPerPixel)
        , bytes(static_cast<size_t>(stride) * h, 0x5A)
    {
    }
    const uint8_t* pixel(int x, int y) const { return &bytes[static_cast<size_t>(y) * stride + x * bpp]; }
};

// Counts the set pixels of the marker area and checks every byte there is
// 0x00 or 0xFF (all bytes of a pixel alike) and every byte elsewhere untouched.
int checkMarker(const Picture& p)
{
    int set = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* px = p.pixel(x, y);
            const bool inside = x < kMarkerWidth && y < kMarkerHeight;
            for (int b = 0; b < p.bpp; ++b) {
                if (!inside) {
                    EXPECT_EQ(0x5A, px[b]) << x << "," << y;
                } else {
                    EXPECT_TRUE(px[b] == 0x00 || px[b] == 0xFF) << x << "," << y;
                    EXPECT_EQ(px[0], px[b]) << x << "," << y;
                }
            }
            if (inside && px[0] == 0xFF)
                ++set;
        }
    }
    for (size_t i = 0; i < p.bytes.size(); ++i) {
        // A byte is padding when its offset within the row is at or past width × bpp.
        if (static_cast<int>(i % p.stride) >= p.width * p.bpp) {
            EXPECT_EQ(0x5A, p.bytes[i]) << "row padding " << i;
        }
    }
    return set;
}

TEST(ErrorMarker, DrawsOnlyTheClippedMarkerArea)
{
    for (int code : {1, 2}) {
        for (int bpp : {4, 3, 2}) {
            Picture full(130, 20, bpp);
            drawErrorMarker(full.bytes.data(), full.width, full.height, full.stride, bpp, code);
            const int setFull = checkMarker(full);
            EXPECT_GT(setFull, 100) << "code " << code;

            // 100 x 10 cuts into the marker area. The clipped drawing must match the full one
            // pixel for pixel, so clipping drops pixels and does not scale them.
            Picture clipped(100, 10, bpp);
            drawErrorMarker(clipped.bytes.data(), clipped.width, clipped.height, clipped.stride, bpp, code);
            const int setClipped = checkMarker(clipped);
            EXPECT_GT(setClipped, 0);
            EXPECT_LE(setClipped, setFull);
            for (int y = 0; y < 10; ++y) {
                for (int x = 0; x < 100; ++x)
                    EXPECT_EQ(full.pixel(x, y)[0], clipped.pixel(x, y)[0]) << x << "," << y;
            }
        }
    }
}

TEST(ErrorMarker, TheTwoMarkersDifferAndOtherCodesDrawNothing)
{
    Picture corrupt(120, 12, 4), badVersion(120, 12, 4);
    drawErrorMarker(corrupt.bytes.data(), 120, 12, corrupt.stride, 4, 1);
    drawErrorMarker(badVersion.bytes.data(), 120, 12, badVersion.stride, 4, 2);
    EXPECT_NE(corrupt.bytes, badVersion.bytes);
    // Codes other than 1 and 2 must leave every byte, padding included, at 0x5A.
    for (int code : {0, 3, -1}) {
        Picture untouched(120, 12, 4);
        drawErrorMarker(untouched.bytes.data(), 120, 12, untouched.stride, 4, code);
        EXPECT_EQ(std::vector<uint8_t>(untouched.bytes.size(), 0x5A), untouched.bytes);
    }
}

} // namespace
} // namespace jyv
