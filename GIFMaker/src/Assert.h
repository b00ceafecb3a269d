#pragma once

// Library invariants stay checked in every build type: a failed check reports
// the source file, line, function and the condition's text, then aborts.
// glibc declares __assert_fail only when NDEBUG is unset, so declare it here.
extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept __attribute__((__noreturn__));

#define GIFMAKER_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : __assert_fail(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__))
