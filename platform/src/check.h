// The stand-in's invariants, always checked (also in release builds, where
// NDEBUG hides glibc's declaration): a failure reports file, line, function
// and condition, then aborts.
#ifndef PLATFORM_SRC_CHECK_H_
#define PLATFORM_SRC_CHECK_H_

extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept __attribute__((__noreturn__));

#define PP_STUB_CHECK(cond) \
  ((cond) ? (void)0 : __assert_fail(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__))

#endif  // PLATFORM_SRC_CHECK_H_
