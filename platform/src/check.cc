#include "check.h"

#include <cstdio>
#include <cstdlib>

#ifdef __GLIBC__
#include <errno.h>  // program_invocation_short_name
#endif

namespace pp_stub {

void CheckFailed(const char* condition, const char* file, unsigned int line,
                 const char* function) noexcept {
#ifdef __GLIBC__
  const char* program = program_invocation_short_name;
#else
  // newlib (the Native Client toolchains) keeps no program name: the report
  // starts with the file.
  const char* program = "";
#endif
  std::fprintf(stderr, "%s%s%s:%u: %s: Assertion `%s' failed.\n", program, *program ? ": " : "",
               file, line, function, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace pp_stub
