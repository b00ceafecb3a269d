// The sound that synthetic audio tracks deliver: a sine tone. (Their
// pictures are BarsFrameData, pp_stub/tracks.h.)
#ifndef PLATFORM_SRC_SYNTHETIC_MEDIA_H_
#define PLATFORM_SRC_SYNTHETIC_MEDIA_H_

#include <stdint.h>

#include <vector>

namespace pp_stub {

// `frames` frames of a sine tone of amplitude 8192, continuing from frame
// `first` of the tone, the same in every one of `channels` interleaved
// channels.
std::vector<int16_t> ToneSamples(int32_t sample_rate, int32_t channels, double frequency,
                                 int64_t first, int64_t frames);

}  // namespace pp_stub

#endif  // PLATFORM_SRC_SYNTHETIC_MEDIA_H_
