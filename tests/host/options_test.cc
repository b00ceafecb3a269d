/*
 * Feeds argument lists to host::ParseOptions and typed values to host::ApplySwitch, then checks
 * what they fill in. Parsing is tried on a full command line and on arguments that must be refused
 * with an error text. Switches are checked by reading back the shared pp_stub::Switches they set.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/session.h"
#include "pp_stub/browser.h"

namespace {

// The arguments are taken by value so the char pointers into their strings stay valid during the
// call, and the program name is put first as argv[0], as on a real command line.
bool Parse(std::vector<std::string> arguments, host::Options* options, std::string* error) {
  arguments.insert(arguments.begin(), "vantle_host");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  return host::ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(OptionsTest, ReadsTheCommandLine) {
  host::Options options;
  std::string error;
  ASSERT_TRUE(Parse(
      {"--persistent-dir", "store", "--view",    "640x480",   "--script",         "s.jsonl",
       "--ab-dir",         "ab",    "--attr",    "src=x.nmf", "--switch",         "noAudio=true",
       "--settle-ms",      "10",    "--timeout", "0",         "--console-stderr", "--trace-flush",
       "--clock",          "manual"},
      &options, &error))
      << error;
  EXPECT_EQ(options.persistent_dir, "store");
  EXPECT_TRUE(options.has_view);
  EXPECT_EQ(options.view_width, 640);
  EXPECT_EQ(options.view_height, 480);
  EXPECT_EQ(options.script, "s.jsonl");
  EXPECT_EQ(options.ab_dir, "ab");
  // --attr and --switch split their value at '=' into a name and a value.
  EXPECT_EQ(options.attributes.at(0).second, "x.nmf");
  EXPECT_EQ(options.switches.at(0).first, "noAudio");
  EXPECT_EQ(options.settle_ms, 10);
  EXPECT_EQ(options.timeout_seconds, 0);
  EXPECT_TRUE(options.console_stderr);
  EXPECT_TRUE(options.trace_flush);
  EXPECT_TRUE(options.manual_clock);
}

TEST(OptionsTest, RefusesWhatItCannotUse) {
  // Each case must fail and leave an error: a view must be WIDTHxHEIGHT with both sides positive,
  // a flag that needs a value must have one, an attribute needs '=', the settle time must not be
  // negative, the clock must be a known one, and unknown flags are refused.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--view", "640"},
                                             {"--view", "axb"},
                                             {"--view", "0x480"},
                                             {"--view", "640x0"},
                                             {"--view", "-640x480"},
                                             {"--script"},
                                             {"--attr", "novalue"},
                                             {"--settle-ms", "-1"},
                                             {"--clock", "slow"},
                                             {"--unknown"}}) {
    host::Options options;
    std::string error;
    EXPECT_FALSE(Parse(arguments, &options, &error)) << arguments[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(OptionsTest, SwitchesSetTheBrowser) {
  // The switches are shared state, so they are reset before and after to keep other tests
  // unaffected.
  pp_stub::ResetSwitches();
  std::string error;
  EXPECT_TRUE(host::ApplySwitch("failMount", true, &error));
  EXPECT_TRUE(host::ApplySwitch("failThreadStart", 2, &error));
  EXPECT_TRUE(host::ApplySwitch("framesPerBuffer", 2048, &error));
  EXPECT_TRUE(host::ApplySwitch("audioPace", "manual", &error));
  EXPECT_TRUE(host::ApplySwitch("failArrayBufferAfter", 3, &error));
  pp_stub::Switches& switches = pp_stub::GetSwitches();
  EXPECT_TRUE(switches.fail_mount);
  EXPECT_EQ(switches.fail_thread_start, 2);
  EXPECT_EQ(switches.frames_per_buffer, 2048u);
  EXPECT_TRUE(switches.manual_audio_pace);
  EXPECT_EQ(switches.fail_array_buffer_after, 3);
  EXPECT_TRUE(host::ApplySwitch("failArrayBufferAfter", nullptr, &error));
  EXPECT_EQ(switches.fail_array_buffer_after, -1) << "null: none fails";
  // A value of the wrong type or out of range is refused: failMount takes a bool, not 1, and
  // counts below their floor, unknown pace names and unknown switch names fail too.
  EXPECT_FALSE(host::ApplySwitch("failMount", 1, &error));
  EXPECT_FALSE(host::ApplySwitch("failThreadStart", -1, &error));
  EXPECT_FALSE(host::ApplySwitch("audioPace", "fast", &error));
  EXPECT_FALSE(host::ApplySwitch("failArrayBufferAfter", -2, &error));
  EXPECT_FALSE(host::ApplySwitch("warpDrive", true, &error));
  pp_stub::ResetSwitches();
}

}  // namespace
