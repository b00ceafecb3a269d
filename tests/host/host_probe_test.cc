// The host program end to end over the probe module (probe_module.cc): what
// it carries both ways, checked in the files it writes.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_run.h"
#include "support/outside_tools.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;

// The host program built over the probe module, without the default plug-in
// area: the probe reports every view it is given, and these scripts give
// their own.
vantle_test::HostResult RunProbe(const std::string& store, const std::vector<json>& script,
                                 std::vector<std::string> args = {}) {
  // args is taken by value, so putting the option first leaves the caller's vector untouched.
  args.insert(args.begin(), {"--view", "none"});
  // Runs the probe build of the host instead of the default host program.
  return vantle_test::RunHostJson(store, script, args, VANTLE_HOST_PROBE_PROGRAM);
}

// Reads the whole file in binary mode, so nul bytes survive. A missing file gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(HostProbeTest, ArrayBuffersCrossBothWaysInlineOrAsFiles) {
  vantle_test::TempDir store("vantle-probe-store"), buffers("vantle-probe-buffers");
  // The explicit length keeps the nul in the middle, which a C string would cut short.
  const std::string bytes("abc\0def", 7);
  // The echo message carries one buffer given inline as "$ab" and one read from this file through
  // "$abFile".
  std::ofstream(store.File("in.bin"), std::ios::binary) << bytes;
  const std::vector<json> script = {
      {{"action", "echo"},
       {"data", {{"a", {{"$ab", "AAEC"}}}, {"f", {{"$abFile", store.File("in.bin")}}}}}},
      {{"$host", "waitFor"}, {"match", {{"event", "echo"}}}}};

  // Without --ab-dir every echoed buffer comes back inline as base64 with its byteLength, the 7
  // file bytes included.
  const vantle_test::HostResult inline_run = RunProbe(store.path(), script);
  ASSERT_EQ(inline_run.exit_code, 0) << inline_run.Dump();
  ASSERT_EQ(inline_run.Page().size(), 1u) << inline_run.Dump();
  EXPECT_EQ(inline_run.Page()[0]["data"],
            json::parse(R"({"a":{"$ab":"AAEC","byteLength":3},"f":{"$ab":"YWJjAGRlZg==",
                            "byteLength":7}})"));

  // With --ab-dir the same buffers are instead written as files in that folder, each printed with
  // its length and SHA-256.
  const vantle_test::HostResult file_run =
      RunProbe(store.path(), script, {"--ab-dir", buffers.path()});
  ASSERT_EQ(file_run.exit_code, 0) << file_run.Dump();
  ASSERT_EQ(file_run.Page().size(), 1u) << file_run.Dump();
  const json data = file_run.Page()[0]["data"];
  const struct {
    const char* key;
    std::string content;
    const char* sha256;
  } cases[] = {{"a", std::string("\0\1\2", 3),
                "ae4b3280e56e2faf83f414a6e3dabe9d5fbe18976544c05fed121accb85b53fc"},
               {"f", bytes, "516a5e926ce20c5f4d80f00e1a01abdf14986def6588d6abeed9fce090bc660c"}};
  // Case "a" holds the same three bytes that the inline "$ab" value stands for in the earlier run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const json& printed = data[c.key];
    EXPECT_EQ(printed["byteLength"], c.content.size());
    ASSERT_TRUE(printed["$abFile"].is_string()) << printed.dump();
    const std::string path = printed["$abFile"];
    // rfind at position 0 is a prefix test: the path must start with the buffer folder followed by
    // a slash.
    EXPECT_EQ(path.rfind(buffers.path() + "/", 0), 0u) << path;
    EXPECT_EQ(Slurp(path), c.content);
    EXPECT_EQ(printed["sha256"], c.sha256);
  }
}

TEST(HostProbeTest, TheViewIsPaintedAndSavedAsAPngThatFfmpegReads) {
  VANTLE_REQUIRE_TOOL("ffmpeg");
  vantle_test::TempDir store("vantle-probe-store");
  const std::string png = store.File("screen.png");
  const vantle_test::HostResult run =
      RunProbe(store.path(), {{{"$host", "view"}, {"width", 200}, {"height", 120}},
                              {{"$host", "waitFor"}, {"match", {{"event", "flushed"}}}},
                              {{"$host", "saveScreen"}, {"path", png}}});
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  // The flush reports result 0 together with the size the view directive set.
  EXPECT_EQ(run.PageMatching({{"event", "flushed"}})[0]["data"],
            json({{"result", 0}, {"width", 200}, {"height", 120}}));
  const std::vector<json> saved = run.HostLines("saveScreen");
  ASSERT_EQ(saved.size(), 1u) << run.Dump();
  EXPECT_EQ(saved[0]["width"], 200);
  EXPECT_EQ(saved[0]["height"], 120);

  // ffmpeg writes raw rgb24 to standard output: 3 bytes a pixel, rows of 200 pixels with no
  // padding.
  const vantle_test::CommandResult decoded = vantle_test::RunCommand(
      {"ffmpeg", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
  ASSERT_EQ(decoded.out.size(), 200u * 120 * 3);
  // Mismatches are counted rather than asserted one by one, so a failure reports how many pixels
  // differ.
  int wrong = 0;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 200; ++x) {
      // The expected values wrap modulo 256. At x = 199 and y = 119, the first byte must be 318 -
      // 256 = 62.
      const auto* p = reinterpret_cast<const uint8_t*>(decoded.out.data()) + (y * 200 + x) * 3;
      // The probe's test card: blue x, green y, red x + y.
      if (p[0] != uint8_t(x + y) || p[1] != uint8_t(y) || p[2] != uint8_t(x)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels that differ from the painted card";
}

TEST(HostProbeTest, SoundOnTheStoppedClockIsSavedBufferByBufferInOrder) {
  vantle_test::TempDir store("vantle-probe-store");
  const std::string wav = store.File("played.wav");
  // With the manual clock, sound moves only on advanceMs directives. The second advance after the
  // stop must add no samples.
  const vantle_test::HostResult run =
      RunProbe(store.path(),
               {{{"action", "sound"}, {"data", {{"frames", 1024}}}},
                {{"$host", "waitFor"}, {"match", {{"event", "soundStarted"}}}},
                {{"$host", "clock"}, {"advanceMs", 500}},
                {{"action", "soundStop"}, {"data", json::object()}},
                {{"$host", "waitFor"}, {"match", {{"event", "soundStopped"}}}},
                {{"$host", "clock"}, {"advanceMs", 500}},
                {{"$host", "saveAudio"}, {"path", wav}}},
               {"--clock", "manual"});
  ASSERT_EQ(run.exit_code, 0) << run.Dump();
  const std::string bytes = Slurp(wav);
  // The first 44 bytes are the WAV header, and 16-bit samples follow it.
  ASSERT_GE(bytes.size(), 44u);
  const auto* samples = reinterpret_cast<const int16_t*>(bytes.data() + 44);
  // Each buffer holds 1024 frames of two samples, 2048 values in all.
  const size_t count = (bytes.size() - 44) / 2;
  // Half a second at 1024 frames a buffer: one at the start and one per
  // period begun, 22 buffers; none after the stop.
  ASSERT_EQ(count, 22u * 1024 * 2);
  for (size_t i = 0; i < count; ++i) {
    // Buffer n, counting from 1, is expected to hold the value n throughout. Sample 2048 is
    // therefore the first sample of buffer 2, which checks both the order of the buffers and that
    // none are missing.
    ASSERT_EQ(samples[i], int16_t(i / 2048 + 1)) << "sample " << i;
  }
}

}  // namespace
