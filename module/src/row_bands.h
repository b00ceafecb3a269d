// Runs a routine over the rows of a picture split into bands, one band on
// the calling thread and each other on a short-lived thread of its own, for
// work large enough to repay starting threads. A band whose thread cannot
// start runs on the calling thread.
#ifndef MODULE_ROW_BANDS_H_
#define MODULE_ROW_BANDS_H_

#include <stdint.h>

namespace row_bands {

// At most this many bands.
constexpr int kMaxBands = 4;

// How many bands `rows` rows are worth when each costs `work_per_row`
// units and a band should have at least `work_per_band` of them: 1 to
// kMaxBands, and never more than the rows.
int BandsFor(int64_t rows, int64_t work_per_row, int64_t work_per_band);

// Calls run(context, top, bottom) for `bands` bands covering rows 0 to
// `rows`, at once, and returns when all have returned.
void Run(int rows, int bands, void (*run)(void* context, int top, int bottom), void* context);

}  // namespace row_bands

#endif  // MODULE_ROW_BANDS_H_
