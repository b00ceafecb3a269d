// What a compressor and a decompressor session of one piece share: the
// piece's row buffers, the block functions of the picture's format, the
// quantisation settings of the two block types and the picture's geometry.
#pragma once

#include "BlockGrid.h"

#include "BlockFunctionOptimizer.h"
#include "InterlacedRowBuffers.h"
#include "dct_settings.h"

#include "codec_core/Codec.h"
#include "codec_core/PixelFormat.h"

namespace jyv {

class PelkSessionBase {
public:
    // The levels a session starts with, before a frame sets its own.
    static constexpr int kDefaultLevelHi = 3;
    static constexpr int kDefaultLevelLo = 7;

    PelkSessionBase(int width, int height, int stride, PixelFormat format, InterlacedRowInfo* rowInfo,
        ThreadTimingBreakdown* timing);
    virtual ~PelkSessionBase() = default;
    PelkSessionBase(const PelkSessionBase&) = delete;
    PelkSessionBase& operator=(const PelkSessionBase&) = delete;

    // Whether the settings could be made (they can fail only for want of memory).
    bool valid() const { return m_settingsHi && m_settingsLo; }

    // Remakes the settings whose level changes; false when memory runs out.
    bool setQuantizationLevels(int hi, int lo);
    int quantizationHi() const;
    int quantizationLo() const;

    int frameCount() const { return m_frameCount; }
    // The functions of the picture's format at the level selected when the
    // session was made.
    const BlockFunctionOptimizer& functions() const { return m_functions; }

protected:
    // The settings of a block type: type 1 the first level, 2 and 3 the second.
    const JyvDCT4x4Settings& settingsOfType(int type) const
    {
        return type == 1 ? *m_settingsHi : *m_settingsLo;
    }
    // The top-left pixel of block row r, or null for no picture.
    template <typename Pixel>
    Pixel* rowStart(Pixel* picture, int r) const
    {
        return picture ? picture + static_cast<size_t>(kBlockHeight) * m_stride * r : nullptr;
    }

    BlockFunctionOptimizer m_functions;
    ThreadTimingBreakdown* m_timing;
    InterlacedRowInfo* m_rowInfo;
    JyvDCT4x4SettingsPtr m_settingsHi;
    JyvDCT4x4SettingsPtr m_settingsLo;
    BlockGrid m_grid;
    int m_frameCount = 0;
    int m_stride;
};

} // namespace jyv
