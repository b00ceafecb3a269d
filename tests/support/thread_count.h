// The threads of a process, as the system lists them, for tests that check
// that work leaves none behind.
#ifndef TESTS_SUPPORT_THREAD_COUNT_H_
#define TESTS_SUPPORT_THREAD_COUNT_H_

#include <sys/types.h>

namespace vantle_test {

// The threads process `pid` has now (0: this process).
int ThreadCount(pid_t pid = 0);

// A joined thread may stay listed for a moment while the system finishes
// its exit: the count once it is `expected`, or after ten seconds.
int ThreadCountOnceSettledAt(int expected, pid_t pid = 0);

}  // namespace vantle_test

#endif  // TESTS_SUPPORT_THREAD_COUNT_H_
