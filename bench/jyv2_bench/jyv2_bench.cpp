// jyv2_bench: compresses raw RGBA frames with the screen codec as the
// recorder does (look-ahead mode, RGBA, one level, a keyframe every K frames),
// decompresses them into BGRA as the player does, and prints one JSON line of
// speed, size, luma PSNR and the processors kept busy while encoding (processor
// time over wall time). With --decode-dir it decodes the coded frames of
// a folder in name order and prints each frame's decode result.
#include "BenchOptions.h"
#include "FrameFiles.h"
#include "bench_help.h"

#include "Pelk/PelkH263.h"
#include "cpu.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

using namespace jyv;

namespace {

typedef std::chrono::steady_clock Clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of every thread of the process, in seconds.
double processCpuSeconds()
{
    // CLOCK_PROCESS_CPUTIME_ID adds up the processor time of all threads, which is why busy() can
    // exceed 1 when more than one thread is working.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Wall and processor time of the timed stretches of a phase.
struct PhaseTime {
    double wall = 0;
    double cpu = 0;

    // Adds to the running totals, so one call per frame accumulates the whole phase while leaving
    // out the work done between calls. The processor clock is read outside the wall clock, so its
    // stretch slightly encloses the wall stretch.
    template <typename Work>
    void time(Work work)
    {
        const double cpuStart = processCpuSeconds();
        const Clock::time_point start = Clock::now();
        work();
        wall += secondsSince(start);
        cpu += processCpuSeconds() - cpuStart;
    }
    // Processors kept busy on average.
    double busy() const { return wall > 0 ? cpu / wall : 0; }
};

const char* isaName(SimdLevel level)
{
    switch (level) {
    case SimdLevel::Portable: return "c";
    case SimdLevel::SSE2: return "sse2";
    case SimdLevel::SSSE3: return "ssse3";
    case SimdLevel::AVX2: return "avx2";
    }
    return "?";
}

// "auto" leaves the codec's own choice in place. parseBenchOptions has already limited isa to five
// names, so any name other than c, sse2 or ssse3 reaching this point is avx2. If the level is
// unavailable, nothing is forced.
bool selectIsa(const std::string& isa)
{
    if (isa == "auto")
        return true;
    const SimdLevel level = isa == "c" ? SimdLevel::Portable
        : isa == "sse2"                ? SimdLevel::SSE2
        : isa == "ssse3"               ? SimdLevel::SSSE3
                                       : SimdLevel::AVX2;
    if (!simdLevelAvailable(level)) {
        std::fprintf(stderr, "jyv2_bench: this build or processor has no %s routines\n", isa.c_str());
        return false;
    }
    forceSimdLevel(level);
    return true;
}

// BT.601 luma weights; for example, white (255, 255, 255) gives 255 and pure red gives 76.245.
double luma(int r, int g, int b) { return 0.299 * r + 0.587 * g + 0.114 * b; }

// Sum of squared luma differences between an RGBA and a BGRA picture.
double lumaSquaredError(const uint8_t* rgba, const uint8_t* bgra, size_t pixels)
{
    double sum = 0;
    for (size_t i = 0; i < pixels; ++i, rgba += 4, bgra += 4) {
        // The decoded picture is BGRA, so its red, green and blue sit at offsets 2, 1 and 0. Alpha
        // is ignored on both sides.
        const double d = luma(rgba[0], rgba[1], rgba[2]) - luma(bgra[2], bgra[1], bgra[0]);
        sum += d * d;
    }
    return sum;
}

// Compresses every frame in order as the recorder does; chunk i is frame i.
bool encodeAll(const BenchOptions& o, const std::vector<uint8_t>& frames, size_t frameCount,
    std::vector<std::vector<uint8_t>>& chunks, PhaseTime& encoding)
{
    const size_t frameBytes = static_cast<size_t>(o.width) * o.height * 4;
    // The same single level is passed twice, and true turns on look-ahead mode, just as the engine
    // benchmark's lookAhead argument does.
    PelkH263 encoder(o.level, o.level, true);
    if (encoder.init(o.width, o.height, o.width * 4, PIXEL_FORMAT_RGBA) != 0) {
        std::fprintf(stderr, "jyv2_bench: the encoder refuses %dx%d\n", o.width, o.height);
        return false;
    }
    // Sized once by the codec's own bound and reused for every frame; each chunk is copied out of
    // it afterwards.
    std::vector<uint8_t> out(static_cast<size_t>(PelkH263::requiredEncodeBufferSize(o.width, o.height)));
    // Returns nullptr once i passes the last frame, so the final call has no next frame to pass.
    const auto frame = [&](size_t i) { return i < frameCount ? frames.data() + i * frameBytes : nullptr; };

    // The output of this call is thrown away, but its time still counts toward encode_fps. With N
    // frames, encoding.wall therefore covers N + 1 calls.
    encoding.time([&] {
        encoder.compressFrame(frame(0), frameBytes, nullptr, out.data(), out.size()); // nothing to code yet
    });
    for (size_t i = 0; i < frameCount; ++i) {
        size_t size = 0;
        encoding.time([&] {
            // Frames 0, K, 2K and so on are forced to be keyframes. For example, with K = 150 and
            // 400 frames, frames 0, 150 and 300 are keyframes.
            if (i % static_cast<size_t>(o.keyframeInterval) == 0)
                encoder.forceNextFrameToBeAKeyframe();
            // Call i passes frame i + 1 as the next frame and frame i as the current one, which is
            // why chunk i codes frame i.
            size = encoder.compressFrame(frame(i + 1), frameBytes, frame(i), out.data(), out.size());
        });
        // The copy happens outside the timed lambda, so it does not slow encode_fps.
        chunks.emplace_back(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
    }
    return true;
}

int runBench(const BenchOptions& o)
{
    std::vector<uint8_t> frames;
    if (!readWholeFile(o.framesFile, frames))
        return 1;
    const size_t frameBytes = static_cast<size_t>(o.width) * o.height * 4;
    const size_t frameCount = frames.size() / frameBytes;
    // Rejects an empty file and any trailing partial frame. At 1920x1080 a frame is 8294400 bytes,
    // so the file must be a non-zero multiple of that.
    if (frameCount == 0 || frames.size() % frameBytes != 0) {
        std::fprintf(stderr, "jyv2_bench: %s does not hold whole %dx%d RGBA frames\n", o.framesFile.c_str(),
            o.width, o.height);
        return 1;
    }

    std::vector<std::vector<uint8_t>> chunks;
    PhaseTime encoding;
    if (!encodeAll(o, frames, frameCount, chunks, encoding))
        return 1;

    size_t bytesTotal = 0;
    int keyframes = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        bytesTotal += chunks[i].size();
        // Counts a chunk as a keyframe when it is longer than one byte and the byte at index 3
        // equals 1; single-byte chunks are skipped.
        keyframes += chunks[i].size() > 1 && chunks[i][3] == 1;
        // Dump files are written only after all encoding is done, so file writes never fall inside
        // a timed stretch.
        if (!o.dumpDir.empty()
            && !writeWholeFile(codedFramePath(o.dumpDir, i), chunks[i].data(), chunks[i].size()))
            return 1;
    }

    PelkH263 decoder(0, 0, false);
    if (decoder.init(o.width, o.height, o.width * 4, PIXEL_FORMAT_BGRA) != 0)
        return 1;
    // One buffer, zeroed once, is decoded into for every frame in order.
    std::vector<uint8_t> picture(frameBytes, 0);
    std::vector<uint8_t> decoded;
    double decodeSeconds = 0;
    double squaredError = 0;
    for (size_t i = 0; i < frameCount; ++i) {
        // Only decompressFrame is timed, so the error sum and the --decode-to copy do not affect
        // decode_fps. Decoding gets no processor-time figure.
        const Clock::time_point start = Clock::now();
        decoder.decompressFrame(chunks[i].data(), chunks[i].size(), picture.data(), picture.size());
        decodeSeconds += secondsSince(start);
        squaredError += lumaSquaredError(frames.data() + i * frameBytes, picture.data(), frameBytes / 4);
        if (!o.decodeTo.empty()) {
            for (size_t p = 0; p < frameBytes; p += 4)
                decoded.insert(decoded.end(), {picture[p + 2], picture[p + 1], picture[p], picture[p + 3]});
        }
    }
    if (!o.decodeTo.empty() && !writeWholeFile(o.decodeTo, decoded.data(), decoded.size()))
        return 1;

    // An exact match has no finite PSNR; 100 dB stands for it.
    const double mse = squaredError / (static_cast<double>(frameCount) * o.width * o.height);
    // fmin also caps tiny nonzero errors, which would come out above 100 dB, at 100.
    const double psnr = mse > 0 ? std::fmin(100.0, 10 * std::log10(255.0 * 255.0 / mse)) : 100.0;
    std::printf(
        "{\"frames\": %zu, \"width\": %d, \"height\": %d, \"level\": %d, \"isa\": \"%s\", "
        "\"encode_fps\": %.1f, \"decode_fps\": %.1f, \"bytes_total\": %zu, \"bytes_per_frame\": %.1f, "
        "\"keyframes\": %d, \"psnr_y\": %.2f, \"threads_busy\": %.2f}\n",
        frameCount, o.width, o.height, o.level, isaName(selectedSimdLevel()), frameCount / encoding.wall,
        frameCount / decodeSeconds, bytesTotal, static_cast<double>(bytesTotal) / frameCount, keyframes, psnr,
        encoding.busy());
    return 0;
}

// Feeds each file as one chunk to a single decoder in name order, so the names must sort in coding
// order; the zero-padded names that --dump-dir writes do. A file that cannot be read stops the
// run, while a frame that fails to decode only records its result.
int runDecodeDir(const BenchOptions& o)
{
    std::vector<std::string> paths;
    if (!listFiles(o.decodeDir, paths))
        return 1;
    PelkH263 decoder(0, 0, false);
    if (decoder.init(o.width, o.height, o.width * 4, PIXEL_FORMAT_BGRA) != 0)
        return 1;
    std::vector<uint8_t> picture(static_cast<size_t>(o.width) * o.height * 4, 0);
    std::string results;
    for (const std::string& path : paths) {
        std::vector<uint8_t> chunk;
        if (!readWholeFile(path, chunk))
            return 1;
        const int result
            = decoder.tryDecompressFrame(chunk.data(), chunk.size(), picture.data(), picture.size());
        if (result != 0)
            decoder.drawErrorMessage(picture.data(), result);
        // Builds a comma-separated list such as "0, 0, 1", one entry per file.
        results += (results.empty() ? "" : ", ") + std::to_string(result);
    }
    std::printf("[%s]\n", results.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before parseBenchOptions, which would otherwise reject a lone --help as an option
    // missing its value.
    if (AsksForHelp(argc, argv))
        return PrintHelp(benchHelp());
    BenchOptions options;
    if (!parseBenchOptions(argc, argv, options)) {
        std::fputs(benchUsage(), stderr);
        // Exit code 2 means a command-line or --isa error; the two run functions return 1 for file
        // or codec failures.
        return 2;
    }
    // The routines are fixed before either form builds a PelkH263, and the JSON line later reports
    // selectedSimdLevel() rather than the requested name.
    if (!selectIsa(options.isa))
        return 2;
    return options.decodeDir.empty() ? runBench(options) : runDecodeDir(options);
}
