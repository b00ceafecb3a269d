#include "CodecAssert.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace jyv {

namespace {

// The name the report starts with, as the C library's assert gives it; a C
// library that does not keep the program's name (newlib) reports without one.
const char* programName()
{
#if defined(__GLIBC__)
    return program_invocation_short_name;
#else
    return "";
#endif
}

} // namespace

void codecAssertFailed(const char* condition, const char* file, unsigned line, const char* function)
{
    const char* name = programName();
    std::fprintf(stderr, "%s%s%s:%u: %s: Assertion `%s' failed.\n", name, name[0] != '\0' ? ": " : "", file,
        line, function, condition);
    std::fflush(stderr);
    std::abort();
}

} // namespace jyv
