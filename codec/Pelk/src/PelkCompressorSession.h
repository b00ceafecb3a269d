// Codes the block rows of one piece of a frame into the piece's row buffers.
#pragma once

#include "PelkSessionBase.h"

#include "BitStream.h"

#include "codec_core/DirtyRects.h"

namespace jyv {

class PelkCompressorSession : public PelkSessionBase {
public:
    PelkCompressorSession(int width, int height, int stride, PixelFormat format, InterlacedRowInfo* rowInfo,
        ThreadTimingBreakdown* timing, bool requiresUpcomingFrame);

    // Codes the piece's rows. In normal mode src is the frame to code and
    // other the one before it (null: code every block); in look-ahead mode
    // other is the frame to code and src the one after it (null when none).
    void encodeFrame(const uint8_t* src, const uint8_t* other, const DirtyRects& rects);
    void encodeFrame(const uint8_t* src, const uint8_t* other) { encodeFrame(src, other, DirtyRects()); }

    // Codes block row r, whose top pixel rows start at srcRow and otherRow
    // (either may be null), into out (capacity bytes); sets the row's block
    // types and pending flags and returns the stream's length in bytes.
    int encodeBlockRow(const uint8_t* srcRow, const uint8_t* otherRow, uint8_t* out, size_t capacity,
        uint8_t* types, uint8_t* pending, const DirtyRects& rects, int r);

private:
    void encodeBlock(const uint8_t* pixels, int w, int h, const JyvDCT4x4Settings& settings,
        BitStreamWriter& writer) const;

    bool m_requiresUpcomingFrame;
};

} // namespace jyv
