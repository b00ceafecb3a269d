#pragma once
// The constant tables of Microsoft ADPCM and the rounding rule its encoder uses.

#include <cmath>
#include <cstdint>

#include "MSADPCM/WAVEFORMATEX_MSADPCM.h"

namespace MSADPCM {

// The seven standard pairs, indexed by a block's predictor byte.
inline constexpr ADPCMCOEFSET g_MSADPCM_CoeffSet[kNumCoefSets] = {
    {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

// Step-size adaptation, in 1/256 units, indexed by the unsigned 4-bit code.
inline constexpr int AdaptationTable[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                            768, 614, 512, 409, 307, 230, 230, 230};

// Smallest step size; a smaller (or a damaged, negative) one is raised to it.
constexpr int kMinIDelta = 16;
// Largest step size: damaged blocks can grow the step by 3x a sample without
// bound; capping it here keeps 768 x iDelta inside 32 bits, and it is the cap
// other decoders use, so damaged blocks decode the same everywhere.
constexpr int kMaxIDelta = 2796202;
static_assert(kMaxIDelta == INT32_MAX / AdaptationTable[8],
              "768 x the largest step fits in 32 bits");

// floor(x + 0.5): halves round up, -2.5 gives -2.
inline int round(double x) { return static_cast<int>(std::floor(x + 0.5)); }

}  // namespace MSADPCM
