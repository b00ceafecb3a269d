// The abstract frame codec: the operations a recorder and a player call, and
// optional timing hooks for measuring the stages of a frame.
#pragma once

#include "codec_core/DirtyRects.h"
#include "codec_core/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace jyv {

// Receives the start and end of a codec stage on a thread; nothing in the
// codec implements it.
class ITimingBreakdown {
public:
    virtual ~ITimingBreakdown() = default;
    virtual void start(int stage, int thread) = 0;
    virtual void stop(int stage, int thread) = 0;
};

// A worker's timing slot: the hook it reports to (or none) and its index.
struct ThreadTimingBreakdown {
    ITimingBreakdown* owner = nullptr;
    int thread = -1;
};

class Codec {
public:
    static constexpr int kTimingSlots = 16;

    Codec() = default;
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;
    virtual ~Codec() = default;

    // Prepares for pictures of width x height pixels, rows `stride` bytes
    // apart, in `format`; 0 on success.
    virtual int init(int width, int height, int stride, PixelFormat format) = 0;
    virtual std::string name() const = 0;
    // Whether compressFrame takes the frame to code as `other` and the frame
    // after it as `src`.
    virtual bool requiresUpcomingFrame() const { return false; }
    // Codes a frame into out (outSize bytes) and returns the bytes written.
    virtual size_t compressFrame(
        const uint8_t* src, size_t srcSize, const uint8_t* other, uint8_t* out, size_t outSize)
        = 0;
    virtual int endCompress() { return 0; }
    virtual void endDecompress() { }
    // Decodes a frame into the picture dst (dstSize bytes), updating it in place.
    virtual void decompressFrame(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t dstSize) = 0;
    // Makes the next coded frame a keyframe; a codec without keyframes must
    // not be asked.
    virtual void forceNextFrameToBeAKeyframe();

    void setTimingBreakdownEncode(ITimingBreakdown* timing);
    void setTimingBreakdownDecode(ITimingBreakdown* timing);
    ThreadTimingBreakdown* timingBreakdownEncodeForThread(int thread);
    ThreadTimingBreakdown* timingBreakdownDecodeForThread(int thread);

protected:
    ITimingBreakdown* timingBreakdownEncode() const { return m_timingEncode; }

private:
    ITimingBreakdown* m_timingEncode = nullptr;
    ITimingBreakdown* m_timingDecode = nullptr;
    ThreadTimingBreakdown m_encodeSlots[kTimingSlots];
    ThreadTimingBreakdown m_decodeSlots[kTimingSlots];
};

// A compressor that can limit its change detection to dirty rectangles.
class DirtyRectEncoder {
public:
    virtual ~DirtyRectEncoder() = default;
    virtual size_t compressFrame(const DirtyRects& rects, const uint8_t* src, size_t srcSize,
        const uint8_t* other, uint8_t* out, size_t outSize)
        = 0;
};

} // namespace jyv
