// Library invariants of the screen codec: always checked, also in release
// builds (NDEBUG does not remove them), and reported with source file, line,
// function and condition text.
#pragma once

// glibc's reporter; <assert.h> declares it only without NDEBUG.
extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
    const char* function) noexcept __attribute__((__noreturn__));

#define CODEC_INVARIANT(cond)                                                                                \
    ((cond) ? static_cast<void>(0) : __assert_fail(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__))
