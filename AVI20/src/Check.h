#pragma once
// Library invariants: always checked, also in release builds. A failure
// reports "<program>: <file>:<line>: <function>: Assertion `<condition>'
// failed." on standard error, as assert() does, then aborts.

namespace AVI20 {

[[noreturn]] void CheckFailed(const char* condition, const char* file, unsigned int line,
                              const char* function) noexcept;

}  // namespace AVI20

#define AVI20_CHECK(cond)        \
  ((cond) ? static_cast<void>(0) \
          : ::AVI20::CheckFailed(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__))
