// Decodes the block rows of one piece of a frame, where its row buffers say
// they lie in the frame, into the picture; blocks of type 0 keep the pixels
// the picture holds.
#pragma once

#include "PelkSessionBase.h"

#include "BitStream.h"
#include "YUVBlock16x8.h"

namespace jyv {

class PelkDecompressorSession : public PelkSessionBase {
public:
    PelkDecompressorSession(int width, int height, int stride, PixelFormat format, InterlacedRowInfo* rowInfo,
        ThreadTimingBreakdown* timing);

    // Decodes the piece's rows of `frame`, which the engine recorded in the
    // row buffers, into dst; false when a row is damaged (rows decoded before
    // it keep their new pixels).
    bool decodeFrame(const uint8_t* frame, uint8_t* dst);

    // Decodes block row r from its `size` bytes at in into the picture rows
    // starting at dstRow; the bytes read, or -1 when a plane fails to decode
    // or the coded blocks need more than the row's bytes.
    int decodeBlockRow(const uint8_t* in, size_t size, uint8_t* dstRow, const uint8_t* types, int r);

private:
    bool decodeBlock(
        BitStreamReader& reader, uint8_t* pixels, int w, int h, const JyvDCT4x4Settings& settings);
    // Writes a block whose planes are each one value: every pixel is the
    // colour the format's converter makes of that Y, U, V.
    void writeFlatBlock(const YUVBlock16x8& block, uint8_t* pixels, int w, int h);

    // The last one-colour block's Y, U, V and a tile row of its pixels, from
    // the converter: runs of background blocks convert their colour once.
    uint32_t m_flatYUV = 0;
    bool m_flatKnown = false;
    uint8_t m_flatRow[16 * 4] = {};
};

} // namespace jyv
