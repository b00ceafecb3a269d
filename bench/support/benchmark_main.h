// The main of a Google Benchmark program whose --help says first what each
// of its benchmarks measures and the units of its counters, then lists the
// library's own flags.
#ifndef BENCH_SUPPORT_BENCHMARK_MAIN_H_
#define BENCH_SUPPORT_BENCHMARK_MAIN_H_

#include <benchmark/benchmark.h>

#include <cstdio>

// BENCHMARK_MAIN with `help` printed before the library's flags on --help.
inline int RunBenchmarksWithHelp(int argc, char** argv, const char* help) {
  static const char* s_help;  // the library's help callback takes no context
  s_help = help;
  benchmark::Initialize(&argc, argv, [] {
    std::fputs(s_help, stdout);
    benchmark::PrintDefaultHelp();
  });
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#endif  // BENCH_SUPPORT_BENCHMARK_MAIN_H_
