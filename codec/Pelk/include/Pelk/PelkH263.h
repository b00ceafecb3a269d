// PelkH263, the "jyv2" screen codec's frame engine: codes a picture as 16x8
// blocks against the picture before it (a block-type map and the coded blocks
// row by row) and decodes such frames back on four worker threads, which
// live as long as the engine.
//
// Recorder: PelkH263(q, q, true), init(w, h, w * 4, PIXEL_FORMAT_RGBA), then
// compressFrame(next, ..., current, out, outSize) per frame into a buffer of
// requiredEncodeBufferSize(w, h) bytes.
// Player: PelkH263(0, 0, false), init(w, h, w * 4, PIXEL_FORMAT_BGRA), then
// decompressFrame per frame into the same picture.
#pragma once

#include "codec_core/Codec.h"
#include "codec_core/DirtyRects.h"
#include "codec_core/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace jyv {

class InterlacedRowSet;
class PieceThreads;
class PelkCompressorSession;
class PelkDecompressorSession;

class PelkH263 : public Codec, public DirtyRectEncoder {
public:
    // Pieces of a picture: piece i holds the block rows r with r mod 4 = i,
    // and has its own compressor and decompressor session and worker thread.
    static constexpr int kPieces = 4;
    // The largest picture side init accepts.
    static constexpr int kMaxSide = 16384;

    // qHi and qLo: the quantisation levels (2..14) of type-1 and type-2
    // blocks. requiresUpcomingFrame selects the look-ahead mode.
    PelkH263(int qHi, int qLo, bool requiresUpcomingFrame);
    ~PelkH263() override;

    // Starts from scratch for pictures of width x height pixels (1..16384
    // each), rows stride bytes apart (at least a row's pixels), in format.
    // 0 on success; -1 for geometry or a format it refuses, or when memory
    // runs out, leaving the engine without a picture (it then codes and
    // decodes nothing).
    int init(int width, int height, int stride, PixelFormat format) override;

    // "PelkH261(Q=hi,lo)".
    std::string name() const override;
    bool requiresUpcomingFrame() const override { return m_requiresUpcomingFrame; }

    // A picture is height rows stride bytes apart, the last row ending after
    // its width's pixels.
    //
    // Codes a frame into out and returns its size: 1 for the one-byte
    // no-change frame 0x00, 0 (writing nothing) when outSize is below
    // requiredEncodeBufferSize, when srcSize is not 0 and below a picture, or
    // when the engine has no picture. Normal mode: src is the frame to code,
    // other the one before it (null codes every block). Look-ahead mode: other
    // is the frame to code and src the one after it (null for the last
    // frame); with other null there is nothing to code. other is read as a
    // whole picture: a caller that passes each frame as src before it passes
    // it as other has it checked.
    size_t compressFrame(
        const uint8_t* src, size_t srcSize, const uint8_t* other, uint8_t* out, size_t outSize) override;
    // The same, comparing only the blocks that touch the rectangles when
    // rects.useRects is set.
    size_t compressFrame(const DirtyRects& rects, const uint8_t* src, size_t srcSize, const uint8_t* other,
        uint8_t* out, size_t outSize) override;

    // Decodes a frame into dst (the previous picture, updated in place):
    // 0 decoded or unchanged, 1 corrupt (also for a dstSize below a picture,
    // leaving dst untouched), 2 bad version.
    int tryDecompressFrame(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t dstSize);
    // tryDecompressFrame, then the marker picture of a failure drawn into dst
    // when dst holds a picture.
    void decompressFrame(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t dstSize) override;
    // Draws the "Corrupt Data" (1) or "Bad Version" (2) marker into the
    // top-left 120 x 12 pixels of dst; other codes draw nothing.
    void drawErrorMessage(uint8_t* dst, int code);
    // After a decompression: whether the last frame may have changed block
    // row blockRow (pixel rows 8 * blockRow to 8 * blockRow + 7) of the
    // picture. False for the one-byte no-change frame and for rows whose
    // blocks the frame left as they were; true for every row after a frame
    // that did not decode (part of it, or its marker, may have been drawn)
    // and once the engine has coded a frame since. A player that keeps a
    // copy of the picture copies only these rows.
    bool blockRowChanged(int blockRow) const;

    void forceNextFrameToBeAKeyframe() override;

    // The largest frame of a picture: 404 bytes per block, 4 per block row
    // and 5032 (saturated at INT_MAX).
    static int requiredEncodeBufferSize(int width, int height);
    // Whether frames of a format can be compressed (decompressed) on this
    // processor; false for values outside 1..7.
    static bool canCompress(PixelFormat format);
    static bool canDecompress(PixelFormat format);

    // Frees the sessions and the block-type map.
    void Clear();

private:
    struct EncodeJob;
    struct DecodeJob;
    static void encodePiece(void* job, int piece);
    static void decodePiece(void* job, int piece);
    // Runs work for the four pieces on the worker threads.
    void runPieces(void (*work)(void* job, int piece), void* job);

    bool initialised() const { return m_blockTypeMap != nullptr; }
    // Bytes of a picture of the geometry of init (0 without one).
    size_t pictureBytes() const;
    void clearRowSet();

    std::unique_ptr<PelkCompressorSession> m_compressors[kPieces];
    std::unique_ptr<PelkDecompressorSession> m_decompressors[kPieces];
    std::unique_ptr<InterlacedRowSet> m_rowSet;
    int m_quantizationHi;
    int m_quantizationLo;
    bool m_forceKeyframe = false;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    PixelFormat m_pixelFormat = PIXEL_FORMAT_NONE;
    bool m_requiresUpcomingFrame;
    std::unique_ptr<uint8_t[]> m_blockTypeMap;
    // What the last decompression left changed: nothing, the blocks its
    // block-type map marks, or anything.
    enum class LastDecode { Nothing, MappedBlocks, Everything };
    LastDecode m_lastDecode = LastDecode::Everything;
    // Started with the first frame, joined by the destructor.
    std::unique_ptr<PieceThreads> m_threads;
};

} // namespace jyv

// Unmangled factory functions for a plug-in boundary.
extern "C" jyv::PelkH263* CreatePelk(int qHi, int qLo, bool requiresUpcomingFrame);
extern "C" void DeletePelk(jyv::PelkH263* codec);
