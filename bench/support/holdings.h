// What the process holds at a moment: its threads, the heap the allocator
// has handed out and not had back, and its resident memory (now and at its
// peak). Benches print it around the work they measure, to show that ended
// work lets go.
#ifndef BENCH_SUPPORT_HOLDINGS_H_
#define BENCH_SUPPORT_HOLDINGS_H_

struct Holdings {
  int threads = 0;
  double heap_mb = 0;
  double rss_mb = 0;
  double rss_peak_mb = 0;
};

Holdings MeasureHoldings();

#endif  // BENCH_SUPPORT_HOLDINGS_H_
