// "--help" of the bench programs: the usage, what the program measures and
// the meaning and unit of every field it prints, on standard output with
// exit status 0, so that a person or a script can read it as any output.
// A wrong command line still gets the short usage on standard error.
#ifndef BENCH_SUPPORT_BENCH_HELP_H_
#define BENCH_SUPPORT_BENCH_HELP_H_

#include <cstdio>
#include <cstring>

// True when any argument is "--help"; it wins over every other argument.
inline bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0) return true;
  return false;
}

// Prints the help text; returns the exit status of a help request.
inline int PrintHelp(const char* text) {
  std::fputs(text, stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

#endif  // BENCH_SUPPORT_BENCH_HELP_H_
