#pragma once
// Library invariants, checked in every build (NDEBUG does not remove them).
// A failure reports "<program>: <file>:<line>: <function>: Assertion
// `<condition>' failed." on standard error, as assert() does, then aborts.

namespace MSADPCM {

[[noreturn]] void CheckFailed(const char* condition, const char* file, unsigned int line,
                              const char* function) noexcept;

}  // namespace MSADPCM

#define MSADPCM_CHECK(cond)      \
  ((cond) ? static_cast<void>(0) \
          : ::MSADPCM::CheckFailed(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__))
