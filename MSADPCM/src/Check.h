#pragma once
// Library invariants, checked in every build (NDEBUG does not remove them);
// a failure reports source file, line, function and the condition's text.

#include <sys/cdefs.h>

// glibc's reporter behind assert(); <assert.h> declares it only without NDEBUG.
extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) __THROW __attribute__((__noreturn__));

#define MSADPCM_CHECK(cond) \
  ((cond) ? (void)0 : __assert_fail(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__))
