// The stand-in's invariants, always checked (also in release builds). A
// failure prints "<program>: <file>:<line>: <function>: Assertion
// `<condition>' failed." on standard error, as assert() does (without the
// program name where the C library keeps none), then aborts.
#ifndef PLATFORM_SRC_CHECK_H_
#define PLATFORM_SRC_CHECK_H_

namespace pp_stub {

[[noreturn]] void CheckFailed(const char* condition, const char* file, unsigned int line,
                              const char* function) noexcept;

}  // namespace pp_stub

#define PP_STUB_CHECK(cond)      \
  ((cond) ? static_cast<void>(0) \
          : ::pp_stub::CheckFailed(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__))

#endif  // PLATFORM_SRC_CHECK_H_
