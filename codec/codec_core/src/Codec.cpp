/*
 * Holds the codec's timing hooks. Each setter stores the sink and rebuilds all the per-thread
 * wrappers around it. The getters return pointers into those arrays, so pointers already handed
 * out see the new sink.
 */
#include "codec_core/Codec.h"

#include "CodecAssert.h"

namespace jyv {

// Any call aborts through CODEC_ASSERT.
void Codec::forceNextFrameToBeAKeyframe() { CODEC_ASSERT(0); }

void Codec::setTimingBreakdownEncode(ITimingBreakdown* timing)
{
    m_timingEncode = timing;
    for (int i = 0; i < kTimingSlots; ++i)
        m_encodeSlots[i] = ThreadTimingBreakdown{timing, i};
}

void Codec::setTimingBreakdownDecode(ITimingBreakdown* timing)
{
    m_timingDecode = timing;
    for (int i = 0; i < kTimingSlots; ++i)
        m_decodeSlots[i] = ThreadTimingBreakdown{timing, i};
}

ThreadTimingBreakdown* Codec::timingBreakdownEncodeForThread(int thread)
{
    // An index outside 0..kTimingSlots-1 aborts, also in release builds.
    CODEC_ASSERT(thread >= 0 && thread < kTimingSlots);
    return &m_encodeSlots[thread];
}

ThreadTimingBreakdown* Codec::timingBreakdownDecodeForThread(int thread)
{
    CODEC_ASSERT(thread >= 0 && thread < kTimingSlots);
    return &m_decodeSlots[thread];
}

} // namespace jyv
