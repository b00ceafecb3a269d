/*
 * Splits rows into near-equal contiguous bands and runs them at once: band 0 on the caller, and
 * the rest on pthreads that are joined before Run returns. The context therefore only has to live
 * for the duration of the call.
 */
#include "row_bands.h"

#include <pthread.h>

#include <algorithm>

namespace row_bands {

namespace {

struct Band {
  void (*run)(void* context, int top, int bottom);
  void* context;
  int top;
  int bottom;
};

void* RunBand(void* argument) {
  const Band& band = *static_cast<const Band*>(argument);
  band.run(band.context, band.top, band.bottom);
  return nullptr;
}

}  // namespace

int BandsFor(int64_t rows, int64_t work_per_row, int64_t work_per_band) {
  if (rows <= 1 || work_per_row <= 0 || work_per_band <= 0) return 1;
  // For example, 1000 rows at 1000 units each, with 300000 units per band, gives 3 bands; the
  // result is then capped at the row count and kMaxBands.
  const int64_t bands = rows * work_per_row / work_per_band;
  return static_cast<int>(std::clamp<int64_t>(std::min(bands, rows), 1, kMaxBands));
}

void Run(int rows, int bands, void (*run)(void* context, int top, int bottom), void* context) {
  bands = std::clamp(bands, 1, kMaxBands);
  Band band[kMaxBands];
  pthread_t thread[kMaxBands];
  bool started[kMaxBands] = {};
  for (int k = 0; k < bands; ++k) {
    // Integer cuts spread the remainder: 10 rows in 4 bands give rows 0–2, 2–5, 5–7 and 7–10.
    band[k] = {run, context, static_cast<int>(int64_t{rows} * k / bands),
               static_cast<int>(int64_t{rows} * (k + 1) / bands)};
  }
  for (int k = 1; k < bands; ++k) {
    started[k] = pthread_create(&thread[k], nullptr, RunBand, &band[k]) == 0;
  }
  RunBand(&band[0]);
  for (int k = 1; k < bands; ++k) {
    if (started[k]) {
      pthread_join(thread[k], nullptr);
    } else {
      // A band whose thread failed to start runs here on the caller, so every band has finished by
      // the time Run returns.
      RunBand(&band[k]);
    }
  }
}

}  // namespace row_bands
