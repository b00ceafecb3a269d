#pragma once
// Chunk-id helpers shared by the reader and the writer.
#include <string>

#include "AVI20/Types.h"

namespace AVI20 {

// `pattern` ('##db', 'ix##', ...) with its two '#' replaced by `x` as two
// upper-case hexadecimal digits, high digit first. `x` must lie in 0..255.
FOURCC FCCn(FOURCC pattern, int x);

// The stream number in a chunk id ('03dc' -> 3, 'ix0A' -> 10), -1 when none.
// Each character pair is read as a hexadecimal number and the smaller valid
// one wins, so a 'db' suffix caps the result at 219 and 'dc' at 220.
int StreamIdxFromFCC(FOURCC fcc);

std::string FCCtoString(FOURCC fcc);

// `x` rounded up to even: RIFF chunks are padded to even sizes.
unsigned long long RiffRound(unsigned long long x);

// A PCM format; nBlockAlign = (channels x bits) >> 3.
WAVEFORMATEX PCMWFX(int sampleRate, int bitsPerSample, int channels);

}  // namespace AVI20
