// Pictures and helpers shared by the engine tests.
#pragma once

#include "Pelk/PelkH263.h"
#include "codec_core/PixelFormat.h"

#include <cstdint>
#include <random>
#include <vector>

namespace jyv {

typedef std::vector<uint8_t> Bytes;

// An RGBA picture, rows width * 4 bytes apart.
struct Rgba {
    int width;
    int height;
    Bytes pixels;

    Rgba(int w, int h, uint32_t rgba = 0xFF000000u)
        : width(w)
        , height(h)
        , pixels(static_cast<size_t>(w) * h * 4)
    {
        fill(0, 0, w, h, rgba);
    }
    int stride() const { return width * 4; }
    uint8_t* at(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
    const uint8_t* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
    // rgba holds R in its low byte, then G, B, A.
    void fill(int x0, int y0, int w, int h, uint32_t rgba)
    {
        for (int y = y0; y < y0 + h && y < height; ++y) {
            for (int x = x0; x < x0 + w && x < width; ++x) {
                for (int c = 0; c < 4; ++c)
                    at(x, y)[c] = static_cast<uint8_t>(rgba >> (8 * c));
            }
        }
    }
    // Black and white speckles: far too busy in Y for the transform, flat in
    // U and V.
    void speckles(int x0, int y0, int w, int h, std::mt19937& random)
    {
        for (int y = y0; y < y0 + h && y < height; ++y) {
            for (int x = x0; x < x0 + w && x < width; ++x)
                at(x, y)[0] = at(x, y)[1] = at(x, y)[2] = random() % 2 ? 255 : 0;
        }
    }
    void noise(int x0, int y0, int w, int h, std::mt19937& random)
    {
        for (int y = y0; y < y0 + h && y < height; ++y) {
            for (int x = x0; x < x0 + w && x < width; ++x) {
                for (int c = 0; c < 3; ++c)
                    at(x, y)[c] = static_cast<uint8_t>(random());
            }
        }
    }
};

// Screen-like content: a light background, window bars, text-like strokes
// of a few pixels, and a small noisy photo area.
Rgba screenPicture(int width, int height, unsigned seed);

// Moves the picture on: some text typed, a window shifted, a clock changed.
void changeScreen(Rgba& picture, int step, unsigned seed);

// A picture of the engine's output format: rows of `stride` bytes.
struct Picture {
    int width;
    int height;
    int stride;
    PixelFormat format;
    Bytes bytes;
    Picture(int w, int h, PixelFormat f, int padding = 0, uint8_t fillByte = 0);
    // R, G, B of pixel (x, y) in the format's byte order.
    void rgb(int x, int y, uint8_t out[3]) const;
    uint8_t* data() { return bytes.data(); }
};

// Luma PSNR of a decoded picture against the RGBA source (100 for identical).
double lumaPsnr(const Rgba& source, const Picture& decoded);

// Encodes a sequence as the recorder does (look-ahead mode) or in normal
// mode; chunk i codes frame i.
std::vector<Bytes> encodeSequence(
    const std::vector<Rgba>& frames, int level, bool lookAhead, int keyframeInterval = 0);

} // namespace jyv
