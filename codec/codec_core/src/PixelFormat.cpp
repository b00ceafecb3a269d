/*
 * Maps each packed pixel format to its bytes per pixel.
 */
#include "codec_core/PixelFormat.h"

#include "CodecAssert.h"

namespace jyv {

// An unlisted format fails the assertion and yields 0.
int pixelFormatBytesPerPixel(PixelFormat format)
{
    switch (format) {
    case PIXEL_FORMAT_RGBA:
    case PIXEL_FORMAT_ARGB:
    case PIXEL_FORMAT_BGRA: return 4;
    case PIXEL_FORMAT_RGB:
    case PIXEL_FORMAT_BGR: return 3;
    case PIXEL_FORMAT_RGB565:
    case PIXEL_FORMAT_BGR555: return 2;
    default: break;
    }
    CODEC_ASSERT(0);
    return 0;
}

} // namespace jyv
