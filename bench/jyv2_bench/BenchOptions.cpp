/*
 * Turns jyv2_bench's command line into a BenchOptions and supplies the short usage text and the
 * longer --help text. parseBenchOptions walks argv once. Any argument that does not start with
 * "--" becomes the frames file, and every "--" option consumes the next argument as its value;
 * parseInt range-checks the numeric values. After the walk it demands a width and height and
 * exactly one of a frames file or --decode-dir, and that choice is what selects between the
 * program's two forms. Both texts are string literals, so callers never free them.
 */
#include "BenchOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Accepts only a whole decimal string inside [low, high]. For example "2x" stops strtol at 'x' and
// fails, and "15" fails the 2 to 14 level range. value is written only on success, so on failure
// the field keeps its default.
bool parseInt(const char* text, int low, int high, int& value)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // end == text catches an empty or non-numeric string, and *end != '\0' catches trailing text.
    // On overflow strtol returns LONG_MAX or LONG_MIN, which every range used here then rejects.
    if (end == text || *end != '\0' || v < low || v > high)
        return false;
    value = static_cast<int>(v);
    return true;
}

} // namespace

// Only the two synopsis lines, which main prints to stderr after a failed parse; benchHelp starts
// with the same three lines, so an edit to one belongs in both.
const char* benchUsage()
{
    return "usage: jyv2_bench --width W --height H [--level L] [--keyframe-interval K]\n"
           "                  [--isa auto|c|sse2|ssse3|avx2] [--dump-dir DIR] [--decode-to FILE] FRAMES.rgba\n"
           "       jyv2_bench --decode-dir DIR --width W --height H\n";
}

const char* benchHelp()
{
    return "usage: jyv2_bench --width W --height H [--level L] [--keyframe-interval K]\n"
           "                  [--isa auto|c|sse2|ssse3|avx2] [--dump-dir DIR] [--decode-to FILE] FRAMES.rgba\n"
           "       jyv2_bench --decode-dir DIR --width W --height H\n"
           "\n"
           "The first form compresses raw RGBA frames (W x H x 4 bytes each, back to back in\n"
           "FRAMES.rgba) with the screen codec as the recorder does (look-ahead mode, one level,\n"
           "a keyframe every K frames), decompresses them into BGRA as the player does, and\n"
           "prints one JSON line of speed, size and quality.\n"
           "  --level L              compression level, 2 to 14 (default 2)\n"
           "  --keyframe-interval K  a keyframe every K frames (default 150)\n"
           "  --isa NAME             the codec's routines: auto (the best this processor has,\n"
           "                         the default), c (portable), sse2, ssse3 or avx2\n"
           "  --dump-dir DIR         write each coded frame to DIR/NNNNNN.jyv2\n"
           "  --decode-to FILE       write the decoded frames to FILE as raw RGBA\n"
           "\n"
           "Output, one JSON line:\n"
           "  frames           frames coded\n"
           "  width, height    the frame size, pixels\n"
           "  level            the compression level\n"
           "  isa              the routines used: c, sse2, ssse3 or avx2\n"
           "  encode_fps       frames compressed per second of wall time\n"
           "  decode_fps       frames decompressed per second of wall time\n"
           "  bytes_total      bytes of all coded frames\n"
           "  bytes_per_frame  bytes_total / frames\n"
           "  keyframes        coded frames that are keyframes\n"
           "  psnr_y           luma PSNR of the decoded frames against FRAMES.rgba, dB\n"
           "                   (100 for an exact match)\n"
           "  threads_busy     processors kept busy while compressing: processor time of\n"
           "                   every thread over wall time\n"
           "\n"
           "The second form decodes the coded frames in DIR (every regular file, in name order)\n"
           "as W x H pictures and prints one JSON array of each frame's decode result:\n"
           "0 decoded or unchanged, 1 corrupt, 2 bad version.\n";
}

// A repeated option overwrites its earlier value. The frames file is the exception: it may be
// given only once.
bool parseBenchOptions(int argc, char** argv, BenchOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // The empty fallback never reaches a parser, because the hasValue check below returns
        // first for any option.
        const char* value = hasValue ? argv[i + 1] : "";
        bool ok = true;
        // Anything without a leading "--", including a lone "-", is taken as the frames file path.
        if (std::strncmp(arg, "--", 2) != 0) {
            if (!options.framesFile.empty()) {
                std::fprintf(stderr, "jyv2_bench: more than one frames file\n");
                return false;
            }
            options.framesFile = arg;
            continue;
        }
        // Every option takes a value, so an option in the last position fails here before its name
        // is checked; an unknown final option therefore reports "needs a value" rather than
        // "unknown option".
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
        // Steps over the value that this option just consumed, so a value beginning with "--" is
        // never read as an option.
        ++i;
    }
    // Both default to 0 and parseInt never accepts 0, so 0 here means the option was never given.
    if (options.width == 0 || options.height == 0) {
        std::fprintf(stderr, "jyv2_bench: --width and --height are required\n");
        return false;
    }
    // True when both are empty or both are set, so exactly one form must be chosen. Options that
    // belong only to the first form are accepted in the decode form, but runDecodeDir does not
    // read them.
    if (options.decodeDir.empty() == options.framesFile.empty()) {
        std::fprintf(stderr, "jyv2_bench: give either a frames file or --decode-dir\n");
        return false;
    }
    return true;
}
