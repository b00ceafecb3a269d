/*
 * Runs the jyv2 engine on top of the row set shared by its pieces. init builds the grid's row set,
 * a zeroed block-type map and one compressor and decompressor session per piece, each bound to
 * that piece's row info. compressFrame writes the header, has every piece encode through
 * runPieces, then packs the pieces' rows into the frame. tryDecompressFrame validates and splits a
 * frame with unpackFrame, then has every piece decode into dst in place. m_lastDecode and the
 * shared map record what the last decode touched for blockRowChanged, and compressing overwrites
 * both.
 */
#include "Pelk/PelkH263.h"

#include "BlockGrid.h"
#include "ErrorMarker.h"
#include "FrameLayout.h"
#include "PelkCompressorSession.h"
#include "PelkDecompressorSession.h"
#include "PieceThreads.h"

#include "BlockFunctionOptimizer.h"
#include "CodecAssert.h"
#include "InterlacedRowBuffers.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>

namespace jyv {

// Piece i uses m_rowSet->info(i), so the two counts must match.
static_assert(PelkH263::kPieces == InterlacedRowSet::kCount, "one session pair per row buffer");

namespace {

// Timing stage of packing a frame, reported for no particular thread.
constexpr int kPackStage = 4;

} // namespace

struct PelkH263::EncodeJob {
    PelkH263* engine;
    const DirtyRects* rects;
    const uint8_t* src;
    const uint8_t* other;
};

// failed has one slot per piece, so each piece writes only its own; tryDecompressFrame reads them
// after runPieces.
struct PelkH263::DecodeJob {
    PelkH263* engine;
    const uint8_t* frame;
    uint8_t* dst;
    int levelHi;
    int levelLo;
    bool failed[kPieces];
};

// Allocations are nothrow: a missing row set makes init fail, and missing threads make runPieces
// run the pieces on the calling thread.
PelkH263::PelkH263(int qHi, int qLo, bool requiresUpcomingFrame)
    : m_rowSet(new (std::nothrow) InterlacedRowSet)
    , m_quantizationHi(qHi)
    , m_quantizationLo(qLo)
    , m_requiresUpcomingFrame(requiresUpcomingFrame)
    , m_threads(new (std::nothrow) PieceThreads)
{
}

PelkH263::~PelkH263() = default;

int PelkH263::init(int width, int height, int stride, PixelFormat format)
{
    // Each init first drops the previous picture, so a failed init leaves the engine without a
    // picture rather than with the old geometry.
    Clear();
    clearRowSet();
    m_width = m_height = m_stride = 0;
    m_pixelFormat = PIXEL_FORMAT_NONE;
    m_forceKeyframe = false;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || !isPixelFormat(format)
        || stride < width * pixelFormatBytesPerPixel(format))
        return -1;

    const BlockGrid grid(width, height);
    // Zero-filled, so every block starts as type 0.
    std::unique_ptr<uint8_t[]> map(new (std::nothrow) uint8_t[3 * static_cast<size_t>(grid.blocks())]());
    if (!map || !m_rowSet || !m_rowSet->build(grid.blocksW, grid.blocksH))
        return -1;
    for (int i = 0; i < kPieces; ++i) {
        InterlacedRowInfo* info = &m_rowSet->info(i);
        m_decompressors[i].reset(new (std::nothrow) PelkDecompressorSession(
            width, height, stride, format, info, timingBreakdownDecodeForThread(i)));
        m_compressors[i].reset(new (std::nothrow) PelkCompressorSession(
            width, height, stride, format, info, timingBreakdownEncodeForThread(i), m_requiresUpcomingFrame));
        // If a session cannot be built or refuses the levels, everything is undone, the row set
        // included.
        if (!m_decompressors[i] || !m_decompressors[i]->valid() || !m_compressors[i]
            || !m_compressors[i]->setQuantizationLevels(m_quantizationHi, m_quantizationLo)) {
            Clear();
            clearRowSet();
            return -1;
        }
    }
    // The map is stored only once every session exists, since initialised() tests the map.
    m_blockTypeMap = std::move(map);
    m_width = width;
    m_height = height;
    m_stride = stride;
    m_pixelFormat = format;
    return 0;
}

std::string PelkH263::name() const
{
    char text[64];
    std::snprintf(text, sizeof text, "PelkH261(Q=%d,%d)", m_quantizationHi, m_quantizationLo);
    return text;
}

size_t PelkH263::compressFrame(
    const uint8_t* src, size_t srcSize, const uint8_t* other, uint8_t* out, size_t outSize)
{
    return compressFrame(DirtyRects(), src, srcSize, other, out, outSize);
}

size_t PelkH263::compressFrame(const DirtyRects& rects, const uint8_t* src, size_t srcSize,
    const uint8_t* other, uint8_t* out, size_t outSize)
{
    // requiredEncodeBufferSize is the worst case, so a smaller out is refused even when this frame
    // would fit.
    if (!initialised() || outSize < static_cast<size_t>(requiredEncodeBufferSize(m_width, m_height)))
        return 0;
    // A picture shorter than the geometry of init is refused before anything
    // reads it; a size of 0 leaves the check to the caller.
    if (src && srcSize != 0 && srcSize < pictureBytes())
        return 0;
    // The sessions picked their functions once, in init; a format without the
    // ones coding needs is a programming error.
    const BlockFunctionOptimizer& functions = m_compressors[0]->functions();
    CODEC_ASSERT(functions.m_blockEqual && functions.m_toYUV);
    CODEC_ASSERT(src || m_requiresUpcomingFrame);

    // With out[0] set to kNoChange first, every early return of 1 yields the no-change frame; byte
    // 0 becomes kFrameVersion only after rows are packed.
    out[0] = kNoChange;
    out[1] = static_cast<uint8_t>(m_quantizationHi);
    out[2] = static_cast<uint8_t>(m_quantizationLo);
    if (m_requiresUpcomingFrame && !other)
        return 1;

    // The first frame after init (the sessions are new, so frameCount is 0), or the first after
    // forceNextFrameToBeAKeyframe, is a keyframe. The request is used up here.
    const bool keyframe = m_forceKeyframe || m_compressors[0]->frameCount() == 0;
    m_forceKeyframe = false;
    out[3] = keyframe ? 1 : 0;
    // Look-ahead mode codes every block of a keyframe through its pending flags.
    if (keyframe && !m_requiresUpcomingFrame)
        other = nullptr;

    // job lives on this stack frame while the pieces read it through runPieces.
    EncodeJob job{this, &rects, src, other};
    runPieces(encodePiece, &job);

    // Packing overwrites the block-type map that blockRowChanged reads for
    // the last decompression, which may then have changed any row.
    m_lastDecode = LastDecode::Everything;
    ITimingBreakdown* timing = timingBreakdownEncode();
    if (timing)
        timing->start(kPackStage, -1);
    // Packing reads every piece's row info, so it comes only after all pieces have encoded.
    const size_t size = packFrame(*m_rowSet, BlockGrid(m_width, m_height), m_blockTypeMap.get(), out);
    if (timing)
        timing->stop(kPackStage, -1);
    // No row was coded: out[0] is still kNoChange and one byte is returned.
    if (size == 0)
        return 1;
    out[0] = kFrameVersion;
    return size;
}

void PelkH263::encodePiece(void* context, int piece)
{
    EncodeJob& job = *static_cast<EncodeJob*>(context);
    // Each piece encodes only its own block rows, through its own session and row info.
    job.engine->m_compressors[piece]->encodeFrame(job.src, job.other, *job.rects);
}

int PelkH263::tryDecompressFrame(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t dstSize)
{
    // Set first so that every failing return reports all rows as changed.
    m_lastDecode = LastDecode::Everything;
    if (!initialised())
        return kFrameCorrupt;
    const BlockFunctionOptimizer& functions = m_decompressors[0]->functions();
    CODEC_ASSERT(functions.m_blockEqual && functions.m_fromYUV);
    // A frame of 0 or 1 byte is the no-change frame, whatever its byte holds.
    if (srcSize <= 1) {
        m_lastDecode = LastDecode::Nothing;
        return kFrameDecoded;
    }
    // Checked before unpacking, so that no session writes past a short dst.
    if (dstSize < pictureBytes())
        return kFrameCorrupt;

    DecodeJob job{this, src, dst, 0, 0, {}};
    // unpackFrame overwrites the block-type map, which blockRowChanged reads afterwards.
    const FrameResult result = unpackFrame(src, srcSize, BlockGrid(m_width, m_height), m_blockTypeMap.get(),
        *m_rowSet, &job.levelHi, &job.levelLo);
    if (result != kFrameDecoded)
        return result;
    runPieces(decodePiece, &job);
    // One failed piece makes the whole frame corrupt, though pieces that succeeded have already
    // written their rows into dst.
    for (bool failed : job.failed) {
        if (failed)
            return kFrameCorrupt;
    }
    m_lastDecode = LastDecode::MappedBlocks;
    return kFrameDecoded;
}

bool PelkH263::blockRowChanged(int blockRow) const
{
    const BlockGrid grid(m_width, m_height);
    // Rows outside the grid are reported unchanged. Without a picture the width is 0, so blocksH
    // is 0 and every row falls outside.
    if (blockRow < 0 || blockRow >= grid.blocksH)
        return false;
    switch (m_lastDecode) {
    case LastDecode::Nothing: return false;
    case LastDecode::Everything: return true;
    case LastDecode::MappedBlocks: break;
    }
    const uint8_t* types = m_blockTypeMap.get() + static_cast<size_t>(blockRow) * grid.blocksW;
    // A row whose blocks are all type 0 was left as it was.
    return std::any_of(types, types + grid.blocksW, [](uint8_t type) { return type != 0; });
}

void PelkH263::decodePiece(void* context, int piece)
{
    DecodeJob& job = *static_cast<DecodeJob*>(context);
    PelkDecompressorSession& session = *job.engine->m_decompressors[piece];
    // Each piece applies the frame's levels to its own session; a session that refuses them counts
    // as failed without decoding.
    job.failed[piece] = !session.setQuantizationLevels(job.levelHi, job.levelLo)
        || !session.decodeFrame(job.frame, job.dst);
}

void PelkH263::runPieces(void (*work)(void* job, int piece), void* job)
{
    // m_threads is null only when its allocation failed in the constructor.
    if (m_threads) {
        m_threads->run(work, job);
        return;
    }
    // Without the memory for the threads' hand-over the pieces run here.
    for (int i = 0; i < kPieces; ++i)
        work(job, i);
}

void PelkH263::decompressFrame(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t dstSize)
{
    const int result = tryDecompressFrame(src, srcSize, dst, dstSize);
    // The marker needs the picture; a destination too short for it is left alone.
    if (result != kFrameDecoded && dstSize >= pictureBytes())
        drawErrorMessage(dst, result);
}

void PelkH263::drawErrorMessage(uint8_t* dst, int code)
{
    // Without a picture there is no geometry to draw into, so nothing is drawn.
    if (initialised())
        drawErrorMarker(dst, m_width, m_height, m_stride, pixelFormatBytesPerPixel(m_pixelFormat), code);
}

void PelkH263::forceNextFrameToBeAKeyframe()
{
    m_forceKeyframe = true;
    // Marks every piece's rows pending for look-ahead mode; without a row set only the flag is
    // kept.
    if (!m_rowSet)
        return;
    for (int i = 0; i < m_rowSet->count(); ++i)
        m_rowSet->info(i).setAllPending();
}

int PelkH263::requiredEncodeBufferSize(int width, int height)
{
    const int64_t blocksW = width > 0 ? (int64_t{width} + kBlockWidth - 1) / kBlockWidth : 0;
    const int64_t blocksH = height > 0 ? (int64_t{height} + kBlockHeight - 1) / kBlockHeight : 0;
    // Sides of 0 or below give 0 blocks. The product is bounded before the 64-bit sum is narrowed:
    // 16384 x 16384 gives 1024 x 2048 = 2097152 blocks, within the bound, and a size of 847262632.
    if (blocksW * blocksH > INT_MAX / 404)
        return INT_MAX;
    const int64_t size = requiredFrameBufferSize(blocksW, blocksH);
    return size < INT_MAX ? static_cast<int>(size) : INT_MAX;
}

bool PelkH263::canCompress(PixelFormat format)
{
    BlockFunctionRow row;
    // The selected SIMD level's table must have both the block comparison and the conversion to
    // YUV for this format.
    return lookupBlockFunctions(format, selectedSimdLevel(), row) && row.blockEqual && row.toYUV;
}

bool PelkH263::canDecompress(PixelFormat format)
{
    BlockFunctionRow row;
    return lookupBlockFunctions(format, selectedSimdLevel(), row) && row.blockEqual && row.fromYUV;
}

size_t PelkH263::pictureBytes() const
{
    if (!initialised())
        return 0;
    // The last row counts only its pixels: 2 rows of 3 four-byte pixels with stride 16 need 16 +
    // 12 = 28 bytes.
    return static_cast<size_t>(m_height - 1) * m_stride
        + static_cast<size_t>(m_width) * pixelFormatBytesPerPixel(m_pixelFormat);
}

void PelkH263::clearRowSet()
{
    if (m_rowSet)
        m_rowSet->clear();
}

void PelkH263::Clear()
{
    // Leaves the row set and geometry alone; init resets those itself.
    m_blockTypeMap.reset();
    m_lastDecode = LastDecode::Everything;
    for (int i = 0; i < kPieces; ++i) {
        m_compressors[i].reset();
        m_decompressors[i].reset();
    }
}

} // namespace jyv

jyv::PelkH263* CreatePelk(int qHi, int qLo, bool requiresUpcomingFrame)
{
    // nothrow, so this returns null when memory runs out.
    return new (std::nothrow) jyv::PelkH263(qHi, qLo, requiresUpcomingFrame);
}

void DeletePelk(jyv::PelkH263* codec) { delete codec; }
