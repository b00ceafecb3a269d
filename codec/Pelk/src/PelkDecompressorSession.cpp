#include "PelkDecompressorSession.h"

#include "YUVBlock16x8.h"

#include <cstring>

namespace jyv {

PelkDecompressorSession::PelkDecompressorSession(int width, int height, int stride, PixelFormat format,
    InterlacedRowInfo* rowInfo, ThreadTimingBreakdown* timing)
    : PelkSessionBase(width, height, stride, format, rowInfo, timing)
{
}

bool PelkDecompressorSession::decodeFrame(const uint8_t* frame, uint8_t* dst)
{
    for (int k = 0; k < m_rowInfo->numRows(); ++k) {
        const int r = m_rowInfo->firstRow() + k * m_rowInfo->rowStep();
        // Each row is read where it lies in the frame, within its own bytes.
        const uint8_t* in = frame + m_rowInfo->rowOffset(k);
        if (decodeBlockRow(in, m_rowInfo->rowSize(k), rowStart(dst, r), m_rowInfo->BlockTypes(k), r) < 0)
            return false;
    }
    ++m_frameCount;
    return true;
}

int PelkDecompressorSession::decodeBlockRow(
    const uint8_t* in, size_t size, uint8_t* dstRow, const uint8_t* types, int r)
{
    BitStreamReader reader(in, size);
    const int bytesPerPixel = m_functions.m_bytesPerPixel;
    const int h = m_grid.blockHeight(r);
    for (int x = 0; x < m_grid.blocksW; ++x) {
        if (types[x] == 0)
            continue;
        uint8_t* pixels = dstRow + static_cast<size_t>(kBlockWidth) * x * bytesPerPixel;
        // The block's pixel rows are fetched for writing while its planes
        // decode: written cold, every row would wait for its lines (a row
        // that does not start on a line boundary has two).
        const size_t rowEnd = static_cast<size_t>(kBlockWidth) * bytesPerPixel - 1;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = pixels + static_cast<size_t>(y) * m_stride;
            __builtin_prefetch(row, 1);
            __builtin_prefetch(row + rowEnd, 1);
        }
        if (!decodeBlock(reader, pixels, m_grid.blockWidth(x), h, settingsOfType(types[x])))
            return -1;
    }
    return static_cast<int>(reader.byteSize());
}

bool PelkDecompressorSession::decodeBlock(
    BitStreamReader& reader, uint8_t* pixels, int w, int h, const JyvDCT4x4Settings& settings)
{
    YUVBlock16x8 block;
    // The decoder also fails when it consumes bits past the row's end.
    switch (m_functions.m_decompressYUV(reader, settings, block)) {
    case BlockDecode::kDamaged: return false;
    case BlockDecode::kFlat: writeFlatBlock(block, pixels, w, h); return true;
    case BlockDecode::kDecoded: break;
    }
    Partial_Decode_YUV(m_functions.m_fromYUV, pixels, m_stride, block, w, h, m_functions.m_bytesPerPixel);
    return true;
}

void PelkDecompressorSession::writeFlatBlock(const YUVBlock16x8& block, uint8_t* pixels, int w, int h)
{
    const int bytesPerPixel = m_functions.m_bytesPerPixel;
    const uint32_t yuv = block.y.px[0][0] | block.u.px[0][0] << 8 | block.v.px[0][0] << 16;
    if (!m_flatKnown || yuv != m_flatYUV) {
        alignas(16) uint8_t tile[16 * 4 * 8];
        m_functions.m_fromYUV(tile, 16 * bytesPerPixel, block);
        std::memcpy(m_flatRow, tile, static_cast<size_t>(16 * bytesPerPixel));
        m_flatYUV = yuv;
        m_flatKnown = true;
    }
    const size_t rowBytes = static_cast<size_t>(w) * bytesPerPixel;
    if (rowBytes == sizeof m_flatRow) {
        // A whole row of 4-byte pixels: a copy of known size, done inline.
        for (int y = 0; y < h; ++y)
            std::memcpy(pixels + static_cast<size_t>(y) * m_stride, m_flatRow, sizeof m_flatRow);
        return;
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(pixels + static_cast<size_t>(y) * m_stride, m_flatRow, rowBytes);
}

} // namespace jyv
