/*
 * Checks that host::IsSaveAudioStep accepts only a top-level JSON object whose "$host" member is
 * "saveAudio", whatever its spacing or key order, and that host::HasSaveAudioStep judges the same
 * line the same way inside a script.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "host/script_scan.h"

namespace {

TEST(ScriptScanTest, OnlyTheSaveAudioDirectiveAsksForTheSound) {
  const struct {
    const char* line;
    bool asks;
  } cases[] = {
      {R"({"$host":"saveAudio","path":"speaker.wav"})", true},
      {R"(  {"path":"a.wav", "$host" : "saveAudio"})", true},
      {R"(# {"$host":"saveAudio","path":"speaker.wav"})", false},  // a comment
      {R"({"$host":"saveScreen","path":"saveAudio.png"})", false},
      {R"({"action":"saveAudio","data":{}})", false},  // a page message
      {R"({"action":"x","data":{"$host":"saveAudio"}})", false},
      {R"({"$host":"saveAudio")", false},  // not JSON
      {R"(["$host","saveAudio"])", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::IsSaveAudioStep(c.line), c.asks) << c.line;
    // The line sits between an init action and a quit directive, so the scan must look past other
    // lines to judge it.
    std::istringstream script(std::string(R"({"action":"init","data":{}})") + "\n" + c.line + "\n" +
                              R"({"$host":"quit"})" + "\n");
    EXPECT_EQ(host::HasSaveAudioStep(script), c.asks) << c.line;
  }
}

}  // namespace
