/*
 * Codes one piece of a frame into back-to-back row streams. encodeFrame walks the piece's block
 * rows and gives each one the next free byte of the shared data buffer, then records each row's
 * offset and length. encodeBlockRow decides each block's type (0 skipped, 1 or 2 coded) from the
 * dirty-rect candidate flags and a block comparison. In look-ahead mode, a change found between
 * the frame to code and the frame after it is kept in `pending` until the next call codes it.
 * encodeBlock converts a block to YUV and compresses it with the settings of its type.
 */
#include "PelkCompressorSession.h"

#include "YUVBlock16x8.h"

namespace jyv {

namespace {

// Timing stage of a session's frame.
constexpr int kEncodeStage = 5;

} // namespace

PelkCompressorSession::PelkCompressorSession(int width, int height, int stride, PixelFormat format,
    InterlacedRowInfo* rowInfo, ThreadTimingBreakdown* timing, bool requiresUpcomingFrame)
    : PelkSessionBase(width, height, stride, format, rowInfo, timing)
    , m_requiresUpcomingFrame(requiresUpcomingFrame)
{
}

void PelkCompressorSession::encodeFrame(const uint8_t* src, const uint8_t* other, const DirtyRects& rects)
{
    if (m_timing->owner)
        m_timing->owner->start(kEncodeStage, m_timing->thread);
    // The plane coder may touch the slack past the rows while it codes.
    const size_t capacity = m_rowInfo->dataCapacity() + kRowBufferSlack;
    uint32_t offset = 0;
    for (int k = 0; k < m_rowInfo->numRows(); ++k) {
        // With firstRow 1 and rowStep 4, k = 2 gives block row 9.
        const int r = m_rowInfo->firstRow() + k * m_rowInfo->rowStep();
        // Each row may write into all the room left after the rows before it. The slack absorbs
        // the writer's 8-byte stores past its last bit.
        const int size = encodeBlockRow(rowStart(src, r), rowStart(other, r), m_rowInfo->data() + offset,
            capacity - offset, m_rowInfo->BlockTypes(k), m_rowInfo->Pending(k), rects, r);
        m_rowInfo->SetEncodedRowData(k, offset, static_cast<uint32_t>(size));
        // Rows of 10 and 7 bytes get offsets 0 and 10, and the next row starts at 17.
        offset += static_cast<uint32_t>(size);
    }
    if (m_timing->owner)
        m_timing->owner->stop(kEncodeStage, m_timing->thread);
    ++m_frameCount;
}

int PelkCompressorSession::encodeBlockRow(const uint8_t* srcRow, const uint8_t* otherRow, uint8_t* out,
    size_t capacity, uint8_t* types, uint8_t* pending, const DirtyRects& rects, int r)
{
    BitStreamWriter writer(out, capacity);
    // Without a source row, the types keep the previous call's values.
    if (srcRow)
        rects.initBlockType16x8(r, types, m_grid.blocksW);
    const int bytesPerPixel = m_functions.m_bytesPerPixel;
    const int h = m_grid.blockHeight(r);
    for (int x = 0; x < m_grid.blocksW; ++x) {
        const int w = m_grid.blockWidth(x);
        // With a block width of 16 and 4 bytes per pixel, block 3 starts 192 bytes into the row.
        const size_t columnOffset = static_cast<size_t>(kBlockWidth) * x * bytesPerPixel;
        const uint8_t* a = srcRow ? srcRow + columnOffset : nullptr;
        const uint8_t* b = otherRow ? otherRow + columnOffset : nullptr;
        // The comparer sees the frame before (b) first, then the frame after (a).
        const auto differs = [&] { return !m_functions.m_blockEqual(b, m_stride, a, m_stride, w, h); };
        bool coded;
        bool next;
        if (m_requiresUpcomingFrame) {
            // The pending flag set on the previous call says this frame differs from the one
            // before it.
            coded = pending[x] != 0;
            next = a && types[x] && differs();
            pending[x] = next;
        } else {
            // The short-circuit means differs() never runs with a null b or for a non-candidate
            // block.
            coded = !b || (types[x] && differs());
            next = false;
            pending[x] = 0;
        }
        // A coded block whose following frame also changes gets type 2 and the second level's
        // settings. Normal mode only yields 0 or 1.
        types[x] = coded ? (next ? 2 : 1) : 0;
        if (coded)
            encodeBlock(m_requiresUpcomingFrame ? b : a, w, h, settingsOfType(types[x]), writer);
    }
    // Rounded up to whole bytes, so 83 bits report 11.
    return static_cast<int>(writer.byteSize());
}

void PelkCompressorSession::encodeBlock(
    const uint8_t* pixels, int w, int h, const JyvDCT4x4Settings& settings, BitStreamWriter& writer) const
{
    YUVBlock16x8 block;
    Partial_Encode_YUV(m_functions.m_toYUV, pixels, m_stride, block, w, h, m_functions.m_bytesPerPixel);
    m_functions.m_compressYUV(block, settings, writer);
}

} // namespace jyv
