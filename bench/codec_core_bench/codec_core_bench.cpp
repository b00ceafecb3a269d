// Speed of the block coder's per-block routines at each instruction-set
// level: colour conversion into and out of YUV, and the plane coder, over the
// 16x8 tiles of real screen frames (the first frames of web720-b.mkv, decoded
// with ffmpeg), or of a synthetic frame when the recordings are missing.

#include "H261LikeEncoding.h"
#include "YUVBlock16x8.h"
#include "benchmark_main.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace jyv;

const char kHelp[]
    = "usage: codec_core_bench [--benchmark_filter=REGEX] [other benchmark flags below]\n"
      "\n"
      "Speed of the screen codec's per-block routines at each instruction-set level L (the\n"
      "first number after a name: 0 portable, 1 SSE2, 2 SSSE3, 3 AVX2, also the line's label;\n"
      "a level this build or processor lacks is skipped with an error), over the 16x8 tiles\n"
      "of the first four frames of the corpus's web720-b.mkv, decoded with ffmpeg (the\n"
      "corpus folder: the environment's VANTLE_CORPUS_DIR, else the one the build found),\n"
      "or of one synthetic 1280x720 frame when that is not readable. Each line's Time is\n"
      "wall-clock time per iteration, in the unit shown; CPU is processor time.\n"
      "  BM_RGBAtoYUV/L            converting every tile of one frame from RGBA into YUV\n"
      "                            blocks (us)\n"
      "  BM_YUVtoBGRA/L            converting one frame's YUV blocks into BGRA (us)\n"
      "  BM_PlaneCompress/L/Q      coding the Y, U and V planes of every tile of every frame\n"
      "                            at quantisation level Q (2 or 7) (ms); counter\n"
      "                            bits_per_pixel: coded bits per pixel\n"
      "  BM_PlaneDecompress/L/Q    decoding those codes (ms)\n"
      "Counter items_per_second: pixels per second of processor time (k = 1000).\n"
      "\n"
      "The benchmark library's flags:\n";

// Every entry of rgba holds width × height × 4 bytes, which is 3686400 for 1280x720, whether
// decoded or synthetic.
struct Frames {
    int width = 1280, height = 720;
    std::vector<std::vector<uint8_t>> rgba;
};

Frames loadFrames()
{
    Frames frames;
    const char* dir = std::getenv("VANTLE_CORPUS_DIR");
    const std::string path = std::string(dir != nullptr ? dir : VANTLE_DEFAULT_CORPUS_DIR) + "/web720-b.mkv";
    const std::string command
        = "ffmpeg -loglevel error -i '" + path + "' -frames:v 4 -f rawvideo -pix_fmt rgba - 2>/dev/null";
    const size_t frameBytes = static_cast<size_t>(frames.width) * frames.height * 4;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::vector<uint8_t> frame(frameBytes);
        // Only whole frames are kept: a short final read ends the loop, and an ffmpeg that
        // produces nothing yields no frames at all.
        while (fread(frame.data(), 1, frame.size(), pipe) == frame.size())
            frames.rgba.push_back(frame);
        pclose(pipe);
    }
    if (frames.rgba.empty()) {
        // Text-like strokes on flat panels.
        std::vector<uint8_t> frame(frameBytes);
        for (size_t i = 0; i < frame.size(); ++i) {
            const size_t x = (i / 4) % frames.width, y = (i / 4) / frames.width;
            // All four bytes of a pixel, alpha included, get one value, so the frame is grey.
            // Pixel (1,0) is a stroke at 30 and pixel (0,0) is background at 200. The background
            // brightens by 6 every 90 rows, reaching 242 in the last band.
            frame[i] = ((x / 7 + y / 11) % 5 == 0 && (x + y) % 3 != 0)
                ? 30
                : static_cast<uint8_t>(200 + (y / 90) * 6);
        }
        frames.rgba.push_back(frame);
        std::fprintf(stderr, "codec_core_bench: %s not readable, using a synthetic frame\n", path.c_str());
    }
    return frames;
}

const Frames& frames()
{
    // A function-local static: the frames are loaded once, by the first benchmark that asks, and
    // shared by the rest of the run.
    static const Frames f = loadFrames();
    return f;
}

// The YUV blocks of every tile of every frame.
const std::vector<YUVBlock16x8>& blocks()
{
    // Built once, frame by frame, with tile rows top to bottom and tiles left to right, using
    // RGBAtoYUV16x8 whatever level a benchmark measures. BM_YUVtoBGRA relies on this order: it
    // takes the first 80 × 90 = 7200 entries as frame 0's tiles in row-major order. A tile that
    // would cross the right or bottom edge is skipped.
    static const std::vector<YUVBlock16x8> all = [] {
        std::vector<YUVBlock16x8> out;
        const Frames& f = frames();
        for (const auto& frame : f.rgba)
            for (int y = 0; y + 8 <= f.height; y += 8)
                for (int x = 0; x + 16 <= f.width; x += 16) {
                    out.emplace_back();
                    RGBAtoYUV16x8(
                        frame.data() + (static_cast<size_t>(y) * f.width + x) * 4, f.width * 4, out.back());
                }
        return out;
    }();
    return all;
}

SimdLevel levelArg(const benchmark::State& state) { return static_cast<SimdLevel>(state.range(0)); }

// Returns true once it has marked the run as skipped; the caller must then return before the
// timing loop.
bool skipUnavailable(benchmark::State& state)
{
    if (simdLevelAvailable(levelArg(state)))
        return false;
    state.SkipWithError("level not available");
    return true;
}

void BM_RGBAtoYUV(benchmark::State& state)
{
    if (skipUnavailable(state))
        return;
    const ToYUVFn convert = toYUVConverter(PIXEL_FORMAT_RGBA, levelArg(state));
    const Frames& f = frames();
    YUVBlock16x8 block;
    // Each iteration converts the tiles of the first frame only, which matches the item count
    // below: 80 × 90 tiles × 128 pixels = 921600 pixels.
    for (auto _ : state)
        for (int y = 0; y + 8 <= f.height; y += 8)
            for (int x = 0; x + 16 <= f.width; x += 16) {
                convert(f.rgba[0].data() + (static_cast<size_t>(y) * f.width + x) * 4, f.width * 4, block);
                benchmark::DoNotOptimize(block);
            }
    state.SetItemsProcessed(state.iterations() * (f.width / 16) * (f.height / 8) * 128);
    state.SetLabel(simdLevelName(levelArg(state)));
}

void BM_YUVtoBGRA(benchmark::State& state)
{
    if (skipUnavailable(state))
        return;
    const FromYUVFn convert = fromYUVConverter(PIXEL_FORMAT_BGRA, levelArg(state));
    const Frames& f = frames();
    std::vector<uint8_t> out(f.rgba[0].size());
    const std::vector<YUVBlock16x8>& b = blocks();
    const int columns = f.width / 16, rows = f.height / 8;
    for (auto _ : state) {
        // Tile i goes to tile row i / columns and tile column i % columns. For example, i = 81
        // starts 8 rows down and 16 pixels in, at byte (8 × 1280 + 16) × 4 = 41024.
        for (int i = 0; i < columns * rows; ++i)
            convert(out.data() + (static_cast<size_t>(i / columns) * 8 * f.width + (i % columns) * 16) * 4,
                f.width * 4, b[i]);
        // Makes the converted pixels in out count as used, so the stores are not optimised away.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * columns * rows * 128);
    state.SetLabel(simdLevelName(levelArg(state)));
}

// Codes the Y, U and V planes of every tile at quantisation level range(1).
void BM_PlaneCompress(benchmark::State& state)
{
    if (skipUnavailable(state))
        return;
    const PlaneCoder coder = planeCoderFor(levelArg(state));
    const JyvDCT4x4Settings settings = makeJyvDCT4x4Settings(static_cast<int>(state.range(1)));
    const std::vector<YUVBlock16x8>& b = blocks();
    // Room for one block, reused. A fresh writer per block starts each code at bit 0, so
    // bitPosition gives that block's size in bits.
    std::vector<uint8_t> buffer(maxBlockRowTouchedBytes(1));
    size_t bits = 0;
    for (auto _ : state) {
        // Reset on each pass, so after the loop bits holds one pass's total, the figure that
        // bits_per_pixel divides by the pixel count.
        bits = 0;
        for (const YUVBlock16x8& block : b) {
            BitStreamWriter out(buffer.data(), buffer.size());
            coder.compressBlock(block, settings, out);
            bits += out.bitPosition();
        }
        benchmark::DoNotOptimize(bits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(b.size()) * 128);
    state.counters["bits_per_pixel"] = static_cast<double>(bits) / (b.size() * 128.0);
    state.SetLabel(simdLevelName(levelArg(state)));
}

void BM_PlaneDecompress(benchmark::State& state)
{
    if (skipUnavailable(state))
        return;
    const PlaneCoder coder = planeCoderFor(levelArg(state));
    const JyvDCT4x4Settings settings = makeJyvDCT4x4Settings(static_cast<int>(state.range(1)));
    const std::vector<YUVBlock16x8>& b = blocks();
    // Every block's code, one after another.
    std::vector<uint8_t> stream(maxBlockRowTouchedBytes(static_cast<int>(b.size())));
    BitStreamWriter out(stream.data(), stream.size());
    for (const YUVBlock16x8& block : b)
        coder.compressBlock(block, settings, out);
    // The reader is limited to the bytes actually written.
    const size_t size = out.byteSize();
    YUVBlock16x8 decoded;
    for (auto _ : state) {
        // A fresh reader per iteration restarts at the first code. The codes lie back to back with
        // no separators, so blocks are decoded in the order they were coded, and each decode must
        // consume exactly its own code.
        BitStreamReader in(stream.data(), size);
        for (size_t i = 0; i < b.size(); ++i) {
            const BlockDecode result = coder.decompressBlock(in, settings, decoded);
            benchmark::DoNotOptimize(result);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(b.size()) * 128);
    state.SetLabel(simdLevelName(levelArg(state)));
}

void levels(benchmark::internal::Benchmark* b)
{
    // Registers every level index; a level this build or processor lacks is skipped at run time by
    // skipUnavailable.
    for (int level = 0; level < kSimdLevels; ++level)
        b->Arg(level);
}

void levelsAndQuantization(benchmark::internal::Benchmark* b)
{
    // range(0) is the level and range(1) the quantisation level, so the runs are grouped by
    // quantisation, 2 first and then 7.
    for (int q : {2, 7})
        for (int level = 0; level < kSimdLevels; ++level)
            b->Args({level, q});
}

} // namespace

BENCHMARK(BM_RGBAtoYUV)->Apply(levels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YUVtoBGRA)->Apply(levels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlaneCompress)->Apply(levelsAndQuantization)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneDecompress)->Apply(levelsAndQuantization)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunBenchmarksWithHelp(argc, argv, kHelp); }
