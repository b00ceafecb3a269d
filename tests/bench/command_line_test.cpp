// Every bench program answers --help with its usage and the meaning of each
// field it prints, on standard output with exit status 0; a wrong command
// line still gets the usage on standard error with exit status 2, as does a
// sound rate make_recording cannot write.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/outside_tools.h"
#include "support/temp_dir.h"

namespace {

struct Program {
  const char* path;
  const char* name;
  // What the help must explain: every field of the program's output lines,
  // or every benchmark and counter of a Google Benchmark program.
  std::vector<std::string> explained;
  bool google_benchmark = false;
};

const Program kPrograms[] = {
    {RECORD_BENCH_PROGRAM,
     "record_bench",
     {"--pace", "--every", "--audio", "--resources", "frames", "seconds", "fps", "bytes", "thinned",
      "max_buffer_usage", "audio_sent_s", "audio_kept_s", "threads_before", "threads_after",
      "heap_mb_before", "heap_mb_after", "rss_mb_before", "rss_mb_after"}},
    {PLAY_BENCH_PROGRAM,
     "play_bench",
     {"--seeks", "--grab", "--load-only", "frames", "decode_fps", "seek_ms_median", "seek_ms_p95",
      "grab_ms", "sound_x_realtime", "duration", "load_ms"}},
    {MAKE_RECORDING_PROGRAM,
     "make_recording",
     {"--keyframes", "--sound", "--repeat", "--unfinished", "frames"}},
    {GIF_EXPORT_BENCH_PROGRAM,
     "gif_export_bench",
     {"--pictures", "--reference", "--resources", "frames", "seconds", "fps", "bytes",
      "threads_loaded", "threads_after_export", "heap_mb_loaded", "heap_mb_after_export",
      "rss_mb_loaded", "rss_mb_after_export", "rss_mb_peak"}},
    {GIF_BENCH_PROGRAM, "gif_bench", {"--dither", "--no-delta", "frames", "ms_per_frame", "bytes"}},
    {JYV2_BENCH_PROGRAM,
     "jyv2_bench",
     {"--isa", "--dump-dir", "--decode-to", "--decode-dir", "frames", "width", "height", "level",
      "isa", "encode_fps", "decode_fps", "bytes_total", "bytes_per_frame", "keyframes", "psnr_y",
      "threads_busy"}},
    {AVI_BENCH_PROGRAM,
     "avi_bench",
     {"--segment-limit", "write_MBps", "read_MBps", "video_frames", "audio_blocks", "riff_segments",
      "verified", "finalize_MBps"}},
    {ADPCM_BENCH_PROGRAM, "adpcm_bench", {"encode", "decode", "samples", "x_realtime", "snr_db"}},
    {JYV2_ENGINE_BENCH_PROGRAM,
     "jyv2_engine_bench",
     {"JYV2_BENCH_FRAME", "BM_MemcmpOfTwoFrames", "BM_CompressUnchangedFrame",
      "BM_CompressKeyframe", "BM_DecompressKeyframe", "bytes"},
     true},
    {CODEC_CORE_BENCH_PROGRAM,
     "codec_core_bench",
     {"VANTLE_CORPUS_DIR", "BM_RGBAtoYUV", "BM_YUVtoBGRA", "BM_PlaneCompress", "BM_PlaneDecompress",
      "bits_per_pixel", "items_per_second"},
     true},
    {ADPCM_CORE_BENCH_PROGRAM,
     "adpcm_core_bench",
     {"BM_Encode", "BM_Decode", "x_realtime", "bytes_per_second", "snr_music_db", "snr_speech_db"},
     true},
};

vantle_test::CommandResult RunProgram(const Program& program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), program.path);
  return vantle_test::RunCommand(arguments);
}

TEST(BenchCommandLine, HelpExplainsEveryFieldOnStandardOutput) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    // --help wins over whatever else the command line holds, also where an
    // option expects a value.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"--width", "--help"}}) {
      const vantle_test::CommandResult run = RunProgram(program, arguments);
      EXPECT_EQ(run.exit_code, 0) << arguments.size();
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out.rfind(std::string("usage: ") + program.name + " ", 0), 0u) << run.out;
      for (const std::string& word : program.explained)
        EXPECT_NE(run.out.find(word), std::string::npos) << word << " is not explained";
      // The library's own flags follow the program's words.
      if (program.google_benchmark) {
        EXPECT_NE(run.out.find("--benchmark_filter"), std::string::npos);
      }
    }
  }
}

TEST(BenchCommandLine, WrongCommandLineGetsTheUsageOnStandardError) {
  for (const Program& program : kPrograms) {
    if (program.google_benchmark) continue;  // they run every benchmark without arguments
    SCOPED_TRACE(program.name);
    const vantle_test::CommandResult run = RunProgram(program, {});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(std::string("usage: ") + program.name + " "), std::string::npos)
        << run.err;
  }
}

// make_recording writes sound only at the rates ADPCM is written at; any
// other rate is refused, saying so, and writes nothing, rather than leaving
// the sound out. Each of its rates writes a sound stream of that rate.
TEST(BenchCommandLine, MakeRecordingRefusesASoundRateItCannotWrite) {
  VANTLE_REQUIRE_TOOL("ffprobe");
  vantle_test::TempDir dir("make-recording-test");
  const std::vector<uint8_t> pixels(size_t(16) * 8 * 4 * 3, 128);
  const std::string frames = dir.WriteFile("frames.rgba", pixels.data(), pixels.size());
  auto make = [&](const std::string& rate, const std::string& out) {
    return vantle_test::RunCommand({MAKE_RECORDING_PROGRAM, "--width", "16", "--height", "8",
                                    "--sound", rate, frames, dir.File(out)});
  };
  for (const char* rate : {"48000", "16000", "0", "-8000", "8000Hz", "", "44100.5"}) {
    SCOPED_TRACE(rate);
    const vantle_test::CommandResult run = make(rate, "refused.avi");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(std::string("make_recording: --sound must be 8000, 11025, 22050 or "
                                       "44100, not \"") +
                           rate + "\""),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("refused.avi"))) << "nothing written";
  }
  for (const char* rate : {"8000", "11025", "22050", "44100"}) {
    SCOPED_TRACE(rate);
    const std::string out = std::string("sound") + rate + ".avi";
    const vantle_test::CommandResult run = make(rate, out);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "{\"frames\": 3}\n");
    const vantle_test::CommandResult probe = vantle_test::RunCommand(
        {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=sample_rate",
         "-of", "csv=p=0", dir.File(out)});
    EXPECT_EQ(probe.out, std::string(rate) + "\n") << probe.err;
  }
}

}  // namespace
