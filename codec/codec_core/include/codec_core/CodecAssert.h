#pragma once

// glibc's reporter; <assert.h> declares it only when NDEBUG is not defined.
extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
    const char* function) noexcept __attribute__((__noreturn__));

// Invariants of the codec: always checked, also in release builds, and
// reported with source file, line, function and the condition's text.
#define CODEC_ASSERT(cond) ((cond) ? (void)0 : __assert_fail(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__))
