/*
 * Builds screen-like RGBA frames from a seeded generator, moves them on step by step, reads
 * decoded output back for comparison by luma PSNR, and encodes frame lists with PelkH263.
 * screenPicture and changeScreen draw only through Rgba::fill and Rgba::noise, so the same seed
 * and step give the same pixels on every run. Picture wraps a decoder's output with its own stride
 * and byte order, and its rgb method lets lumaPsnr compare it with the Rgba source pixel by pixel.
 * encodeSequence drives one encoder through the frames in order and returns one chunk per frame.
 */
#include "test_pictures.h"

#include <cmath>

namespace jyv {

Rgba screenPicture(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    Rgba p(width, height, 0xFFF0F0F0u);
    p.fill(0, 0, width, 12, 0xFF803010u); // title bar
    p.fill(width / 3, height / 4, width / 2, height / 2, 0xFFFFFFFFu); // a window
    // Text-like strokes: short runs of dark pixels on rows of a text grid.
    for (int y = 16; y + 8 < height; y += 11) {
        // Cells are 7 pixels apart. A stroke starts up to 4 pixels into its cell and is up to 3
        // wide, so it ends at most at x + 6, which the loop keeps inside the width.
        for (int x = 4; x + 6 < width; x += 7) {
            // One cell in four stays blank, which leaves gaps like spaces between words.
            if (random() % 4 == 0)
                continue;
            for (int s = 0; s < 5; ++s)
                p.fill(x + static_cast<int>(random() % 5), y + static_cast<int>(random() % 8),
                    1 + random() % 3, 1, 0xFF202020u);
        }
    }
    // Noise writes only channels 0 to 2, so the photo keeps the background's opaque alpha.
    p.noise(width * 2 / 3, height * 2 / 3, width / 6, height / 6, random); // a photo
    return p;
}

void changeScreen(Rgba& p, int step, unsigned seed)
{
    // Adding the step gives each step different strokes that still repeat from run to run.
    std::mt19937 random(seed + static_cast<unsigned>(step));
    // Typing: a few new strokes on one text line.
    const int line = 16 + 11 * (step % 5);
    // This parses as 4 + (7 * step) % (width - 8), so typing moves 7 pixels a step and wraps. With
    // step 3 and width 64 it starts at 4 + 21 = 25.
    for (int s = 0; s < 6; ++s)
        p.fill(4 + 7 * step % (p.width - 8) + static_cast<int>(random() % 6),
            line + static_cast<int>(random() % 8), 2, 1, 0xFF101010u);
    // A clock in the title bar.
    p.fill(p.width - 20, 2, 16, 8, 0xFF000000u | (step * 0x2B1F3Du & 0xFFFFFFu));
    // A window edge moving by three pixels.
    p.fill((step * 3) % p.width, p.height / 2, 3, p.height / 4, 0xFF3070C0u);
}

// Each row is the pixels plus padding bytes. For example, 4 bytes a pixel, w = 10 and padding 8
// give stride 48. Every byte, padding included, starts as fillByte.
Picture::Picture(int w, int h, PixelFormat f, int padding, uint8_t fillByte)
    : width(w)
    , height(h)
    , stride(w * pixelFormatBytesPerPixel(f) + padding)
    , format(f)
    , bytes(static_cast<size_t>(stride) * h, fillByte)
{
}

void Picture::rgb(int x, int y, uint8_t out[3]) const
{
    const int bpp = pixelFormatBytesPerPixel(format);
    // Rows are stride bytes apart, so padding is skipped. For ARGB the first byte is alpha, and R,
    // G, B follow it.
    const uint8_t* p = &bytes[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bpp];
    switch (format) {
    case PIXEL_FORMAT_RGBA:
    case PIXEL_FORMAT_RGB: out[0] = p[0], out[1] = p[1], out[2] = p[2]; break;
    case PIXEL_FORMAT_BGRA:
    case PIXEL_FORMAT_BGR: out[0] = p[2], out[1] = p[1], out[2] = p[0]; break;
    case PIXEL_FORMAT_ARGB: out[0] = p[1], out[1] = p[2], out[2] = p[3]; break;
    default: out[0] = out[1] = out[2] = 0; break;
    }
}

// Channel differences are weighted into one luma difference before squaring, so errors that cancel
// in luma do not count. The loop walks the source's size, so decoded must be at least that large.
// For example, an mse of 1 gives 10 * log10(65025), about 48.1.
double lumaPsnr(const Rgba& source, const Picture& decoded)
{
    double sum = 0;
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            uint8_t c[3];
            decoded.rgb(x, y, c);
            const uint8_t* s = source.at(x, y);
            const double d = 0.299 * (s[0] - c[0]) + 0.587 * (s[1] - c[1]) + 0.114 * (s[2] - c[2]);
            sum += d * d;
        }
    }
    const double mse = sum / (static_cast<double>(source.width) * source.height);
    return mse > 0 ? std::fmin(100.0, 10 * std::log10(255.0 * 255.0 / mse)) : 100.0;
}

std::vector<Bytes> encodeSequence(
    const std::vector<Rgba>& frames, int level, bool lookAhead, int keyframeInterval)
{
    PelkH263 encoder(level, level, lookAhead);
    const int width = frames[0].width;
    const int height = frames[0].height;
    // The stride width * 4 and RGBA match the Rgba layout. If init fails, the result is an empty
    // list.
    if (encoder.init(width, height, width * 4, PIXEL_FORMAT_RGBA) != 0)
        return {};
    Bytes out(static_cast<size_t>(PelkH263::requiredEncodeBufferSize(width, height)));
    // Past the last frame this gives nullptr, which look-ahead mode passes as the next frame when
    // it codes the last one.
    const auto frame = [&](size_t i) { return i < frames.size() ? frames[i].pixels.data() : nullptr; };
    std::vector<Bytes> chunks;
    // In look-ahead mode frame 0 is fed once before the loop. Its output is overwritten, and from
    // then on each call passes frame i + 1 ahead and frame i as the one being coded.
    if (lookAhead)
        encoder.compressFrame(frame(0), 0, nullptr, out.data(), out.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        // Frame 0 is never forced. With interval 3, frames 3, 6 and 9 are forced, and 0 turns
        // forcing off.
        if (keyframeInterval > 0 && i > 0 && i % static_cast<size_t>(keyframeInterval) == 0)
            encoder.forceNextFrameToBeAKeyframe();
        const size_t size = lookAhead
            ? encoder.compressFrame(frame(i + 1), 0, frame(i), out.data(), out.size())
            : encoder.compressFrame(frame(i), 0, i ? frame(i - 1) : nullptr, out.data(), out.size());
        chunks.emplace_back(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
    }
    return chunks;
}

} // namespace jyv
