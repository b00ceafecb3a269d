/*
 * Builds what both session kinds share: the format's block functions, two quantisation settings
 * made from the default levels, and the block grid. A missing setting reads as level 0.
 */
#include "PelkSessionBase.h"

#include "CodecAssert.h"

namespace jyv {

PelkSessionBase::PelkSessionBase(int width, int height, int stride, PixelFormat format,
    InterlacedRowInfo* rowInfo, ThreadTimingBreakdown* timing)
    : m_timing(timing)
    , m_rowInfo(rowInfo)
    , m_settingsHi(createJyvDCT4x4Settings(kDefaultLevelHi))
    , m_settingsLo(createJyvDCT4x4Settings(kDefaultLevelLo))
    , m_grid(width, height)
    , m_stride(stride)
{
    const int bytesPerPixel = pixelFormatBytesPerPixel(format);
    CODEC_ASSERT(bytesPerPixel == 2 || bytesPerPixel == 3 || bytesPerPixel == 4);
    m_functions.Initialize(format);
}

bool PelkSessionBase::setQuantizationLevels(int hi, int lo)
{
    // A setting is remade only when its level changed or an earlier creation failed.
    if (!m_settingsHi || m_settingsHi->quantization != hi)
        m_settingsHi.reset(createJyvDCT4x4Settings(hi));
    if (!m_settingsLo || m_settingsLo->quantization != lo)
        m_settingsLo.reset(createJyvDCT4x4Settings(lo));
    return valid();
}

int PelkSessionBase::quantizationHi() const { return m_settingsHi ? m_settingsHi->quantization : 0; }

int PelkSessionBase::quantizationLo() const { return m_settingsLo ? m_settingsLo->quantization : 0; }

} // namespace jyv
