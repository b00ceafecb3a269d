#pragma once

namespace jyv {

// Pixel layouts the codec converts from and to. The names give the byte order
// of a pixel; the two 16-bit formats are little-endian words, RGB565 with red
// in bits 0-4, green in 5-10 and blue in 11-15, BGR555 with blue in bits 0-4,
// green in 5-9, red in 10-14 and bit 15 ignored.
enum PixelFormat : int {
    PIXEL_FORMAT_NONE = 0,
    PIXEL_FORMAT_RGBA = 1,
    PIXEL_FORMAT_ARGB = 2,
    PIXEL_FORMAT_BGRA = 3,
    PIXEL_FORMAT_RGB = 4,
    PIXEL_FORMAT_BGR = 5,
    PIXEL_FORMAT_RGB565 = 6,
    PIXEL_FORMAT_BGR555 = 7,
};

// Whether format is one of the seven above (1..7).
constexpr bool isPixelFormat(PixelFormat format)
{
    return format >= PIXEL_FORMAT_RGBA && format <= PIXEL_FORMAT_BGR555;
}

// 4, 3 or 2; any value outside 1..7 is a programming error.
int pixelFormatBytesPerPixel(PixelFormat format);

} // namespace jyv
