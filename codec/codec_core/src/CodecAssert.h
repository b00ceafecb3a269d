#pragma once

// Invariants of the codec: always checked, also in release builds, and
// reported with source file, line, function and the condition's text.
#define CODEC_ASSERT(cond)                                                                                   \
    ((cond) ? (void)0 : ::jyv::codecAssertFailed(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__))

namespace jyv {

// Prints "<program>: <file>:<line>: <function>: Assertion `<condition>'
// failed." to the standard error stream, as the C library's assert does, and
// aborts. The codec's own so that it builds on any C library (newlib has no
// __assert_fail).
[[noreturn]] void codecAssertFailed(
    const char* condition, const char* file, unsigned line, const char* function);

} // namespace jyv
