/*
 * Ties a check to the first thread that makes it; ThreadCheckFailed reports the file, line and
 * function to stderr and then aborts.
 */
#include "module/thread_check.h"

#include <cstdio>
#include <cstdlib>

bool ThreadCheck::CalledOnBoundThread() {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id bound{};
  // The first caller binds; everyone after compares.
  if (owner_.compare_exchange_strong(bound, self)) return true;
  // When the exchange fails, bound has been loaded with the owning thread's id.
  return bound == self;
}

void ThreadCheckFailed(const char* what, const char* file, int line, const char* function) {
  std::fprintf(stderr, "%s:%d: %s called on the wrong thread (%s)\n", file, line, function, what);
  std::fflush(stderr);
  std::abort();
}
