#pragma once
// Library invariants stay checked in every build type. A failed check
// reports "<program>: <file>:<line>: <function>: Assertion `<condition>'
// failed." on standard error, as assert() does, then aborts.

namespace GIFMaker {

[[noreturn]] void AssertFailed(const char* condition, const char* file, unsigned int line,
                               const char* function) noexcept;

}  // namespace GIFMaker

#define GIFMAKER_ASSERT(cond)    \
  ((cond) ? static_cast<void>(0) \
          : ::GIFMaker::AssertFailed(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__))
