#include "BenchOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool parseInt(const char* text, int low, int high, int& value)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high)
        return false;
    value = static_cast<int>(v);
    return true;
}

} // namespace

const char* benchUsage()
{
    return "usage: jyv2_bench --width W --height H [--level L] [--keyframe-interval K]\n"
           "                  [--isa auto|c|sse2|ssse3|avx2] [--dump-dir DIR] [--decode-to FILE] FRAMES.rgba\n"
           "       jyv2_bench --decode-dir DIR --width W --height H\n";
}

bool parseBenchOptions(int argc, char** argv, BenchOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const char* value = hasValue ? argv[i + 1] : "";
        bool ok = true;
        if (std::strncmp(arg, "--", 2) != 0) {
            if (!options.framesFile.empty()) {
                std::fprintf(stderr, "jyv2_bench: more than one frames file\n");
                return false;
            }
            options.framesFile = arg;
            continue;
        }
        if (!hasValue) {
            std::fprintf(stderr, "jyv2_bench: %s needs a value\n", arg);
            return false;
        }
        if (!std::strcmp(arg, "--width"))
            ok = parseInt(value, 1, 16384, options.width);
        else if (!std::strcmp(arg, "--height"))
            ok = parseInt(value, 1, 16384, options.height);
        else if (!std::strcmp(arg, "--level"))
            ok = parseInt(value, 2, 14, options.level);
        else if (!std::strcmp(arg, "--keyframe-interval"))
            ok = parseInt(value, 1, 1 << 30, options.keyframeInterval);
        else if (!std::strcmp(arg, "--isa"))
            ok = (options.isa = value) == "auto" || options.isa == "c" || options.isa == "sse2"
                || options.isa == "ssse3" || options.isa == "avx2";
        else if (!std::strcmp(arg, "--dump-dir"))
            options.dumpDir = value;
        else if (!std::strcmp(arg, "--decode-to"))
            options.decodeTo = value;
        else if (!std::strcmp(arg, "--decode-dir"))
            options.decodeDir = value;
        else {
            std::fprintf(stderr, "jyv2_bench: unknown option %s\n", arg);
            return false;
        }
        if (!ok) {
            std::fprintf(stderr, "jyv2_bench: bad value for %s: %s\n", arg, value);
            return false;
        }
        ++i;
    }
    if (options.width == 0 || options.height == 0) {
        std::fprintf(stderr, "jyv2_bench: --width and --height are required\n");
        return false;
    }
    if (options.decodeDir.empty() == options.framesFile.empty()) {
        std::fprintf(stderr, "jyv2_bench: give either a frames file or --decode-dir\n");
        return false;
    }
    return true;
}
