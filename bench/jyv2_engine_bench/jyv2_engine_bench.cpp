// Single-frame timings of the frame engine at 1920x1080, level 2. The picture
// is the first frame of the raw RGBA file named by JYV2_BENCH_FRAME (for
// instance a screen recording decoded with ffmpeg), or a drawn desktop.
#include "Pelk/PelkH263.h"
#include "benchmark_main.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace jyv;

namespace {

// Keep these entries in step with the BENCHMARK registrations at the end of the file.
const char kHelp[]
    = "usage: jyv2_engine_bench [--benchmark_filter=REGEX] [other benchmark flags below]\n"
      "\n"
      "Single-frame timings of the screen codec's frame engine at 1920x1080, level 2, on the\n"
      "first frame of the raw RGBA file that the environment's JYV2_BENCH_FRAME names, or on a\n"
      "drawn desktop without it. Each line's Time is wall-clock time per iteration (the\n"
      "names end in /real_time), in the unit shown; CPU is the main thread's processor time.\n"
      "  BM_MemcmpOfTwoFrames         one memcmp of two equal RGBA frames: the floor for\n"
      "                               finding that nothing changed (us)\n"
      "  BM_CompressUnchangedFrame/0  compressing a frame equal to the one before it, to its\n"
      "                               one-byte chunk (us); /1 the same in look-ahead mode\n"
      "  BM_CompressKeyframe          compressing the frame as a keyframe (ms); counter bytes:\n"
      "                               the coded keyframe's size in bytes\n"
      "  BM_DecompressKeyframe        decompressing that keyframe into BGRA (ms)\n"
      "\n"
      "The benchmark library's flags:\n";

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// size_t{kWidth} widens the first factor, so the whole product is computed in size_t: 1920 * 1080
// * 4 = 8294400.
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 4;

// A desktop: flat background, windows, text-like strokes and a photo.
std::vector<uint8_t> drawnDesktop()
{
    std::vector<uint8_t> p(kFrameBytes);
    // The fixed seed draws the same desktop on every run, so timings can be compared across runs.
    std::mt19937 random(1);
    // Clips at the right and bottom edges. memcpy copies the uint32_t in host byte order.
    const auto fill = [&](int x0, int y0, int w, int h, uint32_t rgba) {
        for (int y = y0; y < y0 + h && y < kHeight; ++y)
            for (int x = x0; x < x0 + w && x < kWidth; ++x)
                std::memcpy(&p[(size_t(y) * kWidth + x) * 4], &rgba, 4);
    };
    // Background first, then a white 1200x800 window at (200, 100) with a 30-pixel bar along its
    // top.
    fill(0, 0, kWidth, kHeight, 0xFF704020u);
    fill(200, 100, 1200, 800, 0xFFFFFFFFu);
    fill(200, 100, 1200, 30, 0xFF503010u);
    // Text-like strokes on an 18-by-9 grid inside the window. About four cells in five get a
    // stroke (whenever random() % 5 is nonzero), each a dark box 1 to 4 wide and 2 to 6 tall,
    // shifted by up to 2 pixels right and 9 down.
    for (int y = 150; y < 880; y += 18)
        for (int x = 220; x < 1380; x += 9)
            if (random() % 5)
                fill(x + random() % 3, y + random() % 10, 1 + random() % 4, 2 + random() % 5, 0xFF202020u);
    // A 400x300 block of random bytes stands for a photo. Only bytes 0 to 2 of each pixel are
    // overwritten, so the fourth byte keeps the background's value.
    for (int y = 600; y < 900; ++y)
        for (int x = 1450; x < 1850; ++x)
            for (int c = 0; c < 3; ++c)
                p[(size_t(y) * kWidth + x) * 4 + c] = static_cast<uint8_t>(random());
    return p;
}

const std::vector<uint8_t>& benchFrame()
{
    // Built once, on first use, and shared by every benchmark. A missing variable, an unopenable
    // file or a file shorter than one full frame falls back to the drawn desktop; a longer file
    // contributes only its first frame.
    static const std::vector<uint8_t> frame = [] {
        const char* path = std::getenv("JYV2_BENCH_FRAME");
        std::vector<uint8_t> bytes(kFrameBytes);
        FILE* f = path ? std::fopen(path, "rb") : nullptr;
        const bool read = f && std::fread(bytes.data(), 1, kFrameBytes, f) == kFrameBytes;
        if (f)
            std::fclose(f);
        return read ? bytes : drawnDesktop();
    }();
    return frame;
}

void BM_MemcmpOfTwoFrames(benchmark::State& state)
{
    // Two separate copies, so memcmp compares two distinct buffers, as it would with two captured
    // frames, rather than one buffer with itself.
    const std::vector<uint8_t> a = benchFrame();
    const std::vector<uint8_t> b = benchFrame();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memcmp(a.data(), b.data(), kFrameBytes));
}

void BM_CompressUnchangedFrame(benchmark::State& state)
{
    // Arg 0 runs without look-ahead and Arg 1 with it.
    const bool lookAhead = state.range(0) != 0;
    const std::vector<uint8_t> a = benchFrame();
    const std::vector<uint8_t> b = benchFrame();
    PelkH263 engine(2, 2, lookAhead);
    engine.init(kWidth, kHeight, kWidth * 4, PIXEL_FORMAT_RGBA);
    std::vector<uint8_t> out(PelkH263::requiredEncodeBufferSize(kWidth, kHeight));
    engine.compressFrame(b.data(), kFrameBytes, a.data(), out.data(), out.size()); // the keyframe
    // Both warm-up calls are untimed. Every timed call repeats the same arguments, and any result
    // other than a one-byte chunk marks the run as failed.
    engine.compressFrame(b.data(), kFrameBytes, a.data(), out.data(), out.size());
    for (auto _ : state) {
        const size_t size = engine.compressFrame(b.data(), kFrameBytes, a.data(), out.data(), out.size());
        if (size != 1)
            state.SkipWithError("an unchanged frame should be one byte");
    }
}

void BM_CompressKeyframe(benchmark::State& state)
{
    const std::vector<uint8_t>& frame = benchFrame();
    PelkH263 engine(2, 2, false);
    engine.init(kWidth, kHeight, kWidth * 4, PIXEL_FORMAT_RGBA);
    std::vector<uint8_t> out(PelkH263::requiredEncodeBufferSize(kWidth, kHeight));
    size_t size = 0;
    // The keyframe is forced before each call, so every iteration codes a full keyframe. size
    // keeps only the last iteration's result, which is reported as the bytes counter.
    for (auto _ : state) {
        engine.forceNextFrameToBeAKeyframe();
        size = engine.compressFrame(frame.data(), kFrameBytes, nullptr, out.data(), out.size());
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void BM_DecompressKeyframe(benchmark::State& state)
{
    const std::vector<uint8_t>& frame = benchFrame();
    PelkH263 encoder(2, 2, false);
    encoder.init(kWidth, kHeight, kWidth * 4, PIXEL_FORMAT_RGBA);
    std::vector<uint8_t> out(PelkH263::requiredEncodeBufferSize(kWidth, kHeight));
    // The fresh encoder's first frame is coded once, untimed, and out is cut to the chunk's size.
    out.resize(encoder.compressFrame(frame.data(), kFrameBytes, nullptr, out.data(), out.size()));
    PelkH263 decoder(0, 0, false);
    decoder.init(kWidth, kHeight, kWidth * 4, PIXEL_FORMAT_BGRA);
    std::vector<uint8_t> picture(kFrameBytes);
    // The same chunk is decoded into the same picture on every iteration.
    for (auto _ : state) {
        if (decoder.tryDecompressFrame(out.data(), out.size(), picture.data(), picture.size()) != 0)
            state.SkipWithError("the keyframe does not decode");
    }
}

} // namespace

// UseRealTime makes Time wall-clock time, so work done on threads other than the main one still
// counts.
BENCHMARK(BM_MemcmpOfTwoFrames)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CompressUnchangedFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CompressKeyframe)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecompressKeyframe)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return RunBenchmarksWithHelp(argc, argv, kHelp); }
