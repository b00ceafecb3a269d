// "beginWrite" data into session parameters: defaults, clamps and the
// section checks, one table.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/json_bridge.h"
#include "ppapi/cpp/var_dictionary.h"
#include "recording/encoding_message_handler.h"

namespace {

// One table row. `data` is a fragment spliced into the video section just after width and height;
// the word "defaults" stands for no fragment at all. `code` and `text` are the expected result.
// The three ints are checked only when `code` is 0.
struct ParseCase {
  const char* data;  // JSON of the "beginWrite" data
  // The expected Result code: 0 when the data is accepted, 3 for every refusal in this table.
  int code;
  // The expected details text, which is empty when the data is accepted.
  const char* text;
  // What reaches the session when the data is accepted.
  int fps, keyframeRate, compression;
};

// An audio section without surrounding braces or comma, to be spliced into an object after a
// comma. It carries all four parameters that the audio checks require.
const char kAudio[] =
    R"("audio":{"bitDepth":16,"channelCount":2,"inputSampleRate":48000,"outputSampleRate":44100})";

// The fragment lands right after height, so it must begin with a comma. For example, `,"FPS":0`
// gives {"fileName":"a.avi","video":{"width":64,"height":48,"FPS":0}}. The final "}}" closes the
// video section and the outer object.
std::string WithVideo(const std::string& video) {
  return R"({"fileName":"a.avi","video":{"width":64,"height":48)" + video + "}}";
}

// The table pins these derivations. Without a keyframeRate it is 5×fps: 30→150, 5→25, 60→300,
// 12→60. FPS is clamped to 5..60. keyframeRate is clamped to 1..60×fps: 1800 at 30 fps, 600 at 10
// fps. compressionSetting is clamped to 2..14. Keys are case-sensitive, since "fps" is ignored.
// FPS must be an integral number, so "30" and 12.9 are refused while 12.0 is accepted.
TEST(BeginWriteParseTest, DefaultsClampsAndSectionChecks) {
  const std::string audio_only = std::string(R"({"fileName":"a.avi",)") + kAudio + "}";
  const ParseCase cases[] = {
      {"defaults", 0, "", 30, 150, 2},
      {R"(,"FPS":0)", 0, "", 5, 25, 2},
      {R"(,"FPS":100)", 0, "", 60, 300, 2},
      {R"(,"fps":10)", 0, "", 30, 150, 2},
      {R"(,"FPS":"30")", 3, "beginWrite video.FPS must be an integer", 0, 0, 0},
      {R"(,"FPS":12.9)", 3, "beginWrite video.FPS must be an integer", 0, 0, 0},
      {R"(,"FPS":12.0)", 0, "", 12, 60, 2},
      {R"(,"keyframeRate":0)", 0, "", 30, 1, 2},
      {R"(,"keyframeRate":5000)", 0, "", 30, 1800, 2},
      {R"(,"FPS":10,"keyframeRate":5000)", 0, "", 10, 600, 2},
      {R"(,"compressionSetting":1)", 0, "", 30, 150, 2},
      {R"(,"compressionSetting":20)", 0, "", 30, 150, 14},
      {R"(,"mediaStreamTrack":null)", 3,
       "Usage of mediaStreamTrack requires a mediaStreamId property", 0, 0, 0},
  };
  for (const ParseCase& c : cases) {
    // The "defaults" row sends width and height only, because WithVideo("") adds nothing.
    const std::string json = std::string(c.data) == "defaults" ? WithVideo("") : WithVideo(c.data);
    SCOPED_TRACE(json);
    pp::Var data;
    std::string error;
    // The JSON goes through the host bridge into a pp::Var first. A bridge failure stops this row
    // and prints the bridge's error.
    ASSERT_TRUE(host::JsonToVar(nlohmann::json::parse(json), &data, &error)) << error;
    EncodingParameters parameters;
    const Result r = EncodingMessageHandler::ParseBeginWrite(pp::VarDictionary(data), &parameters);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(std::string(r.details), c.text);
    // After a refusal the parameters are not inspected.
    if (r.code != 0) continue;
    // Each accepted row yields exactly one video track and no audio track.
    ASSERT_EQ(parameters.video.size(), 1u);
    EXPECT_TRUE(parameters.audio.empty());
    EXPECT_EQ(parameters.fileName, "a.avi");
    EXPECT_EQ(parameters.video[0].width, 64);
    EXPECT_EQ(parameters.video[0].fps, c.fps);
    EXPECT_EQ(parameters.video[0].keyframeRate, c.keyframeRate);
    EXPECT_EQ(parameters.video[0].compressionSetting, c.compression);
    EXPECT_TRUE(parameters.video[0].mediaStreamTrack.is_undefined());
  }
}

// Several documents break more than one rule, so the expected text shows which check wins. An
// uppercase "AVI" fileType is refused before the video section is looked at. Audio parameters are
// reported missing in the order bitDepth, then inputSampleRate. An input rate of 2999 is reported
// ahead of a mediaStreamTrack without mediaStreamId. An output rate of 1 is not reported ahead of
// it.
TEST(BeginWriteParseTest, RefusalsInTheirOrder) {
  const struct {
    std::string json;
    const char* text;
  } cases[] = {
      {R"({"fileName":"a.avi","fileType":"AVI","video":{}})", "File type is invalid or missing."},
      {R"({"fileName":"a.avi","video":{"width":64}})", "Video track is missing width or height"},
      {R"({"fileName":"a.avi","video":{"width":0,"height":48}})",
       "Video width and height must be between 1 and 16384"},
      {R"({"fileName":"a.avi","video":{"width":16385,"height":48}})",
       "Video width and height must be between 1 and 16384"},
      {R"({"fileName":"a.avi","audio":{"bitDepth":16,"channelCount":2}})",
       "Audio track missing parameter: inputSampleRate"},
      {R"({"fileName":"a.avi","audio":{}})", "Audio track missing parameter: bitDepth"},
      {std::string(R"({"fileName":"a.avi","video":{"width":8,"height":8,"mediaStreamTrack":1},)") +
           kAudio + "}",
       "Usage of mediaStreamTrack requires a mediaStreamId property"},
      {R"({"fileName":"a.avi","audio":{"bitDepth":16,"channelCount":2,"inputSampleRate":8000,)"
       R"("outputSampleRate":1,"mediaStreamTrack":1}})",
       "Usage of mediaStreamTrack requires a mediaStreamId property"},
      {R"({"fileName":"a.avi","audio":{"bitDepth":16,"channelCount":2,"inputSampleRate":2999,)"
       R"("outputSampleRate":8000,"mediaStreamTrack":1}})",
       "Audio input sample rate 2999 is below 3000 (the range is 3000 to 768000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    pp::Var data;
    std::string error;
    ASSERT_TRUE(host::JsonToVar(nlohmann::json::parse(c.json), &data, &error));
    EncodingParameters parameters;
    const Result r = EncodingMessageHandler::ParseBeginWrite(pp::VarDictionary(data), &parameters);
    // Every row here must be refused with parameterError.
    EXPECT_EQ(r.code, parameterError);
    EXPECT_EQ(std::string(r.details), c.text);
  }
}

// A sound-only session with lowercase fileType "avi" is accepted. captureDelay defaults to 0, a
// negative value becomes 0, and 3600000 is cut to 10000.
TEST(BeginWriteParseTest, SoundSectionTrackAndCaptureDelay) {
  const struct {
    const char* delay;
    int expected;
  } delays[] = {{"", 0},
                {R"(,"captureDelay":2500)", 2500},
                {R"(,"captureDelay":-5)", 0},
                {R"(,"captureDelay":3600000)", 10000}};
  for (const auto& d : delays) {
    // d.delay is either empty or begins with a comma, so it can follow kAudio directly.
    const std::string json =
        std::string(R"({"fileName":"s.avi","fileType":"avi",)") + kAudio + d.delay + "}";
    SCOPED_TRACE(json);
    pp::Var data;
    std::string error;
    ASSERT_TRUE(host::JsonToVar(nlohmann::json::parse(json), &data, &error));
    EncodingParameters parameters;
    ASSERT_EQ(EncodingMessageHandler::ParseBeginWrite(pp::VarDictionary(data), &parameters).code,
              0);
    EXPECT_TRUE(parameters.video.empty());
    ASSERT_EQ(parameters.audio.size(), 1u);
    EXPECT_EQ(parameters.audio[0].channelCount, 2);
    EXPECT_EQ(parameters.audio[0].inputSampleRate, 48000);
    EXPECT_EQ(parameters.audio[0].outputSampleRate, 44100);
    EXPECT_EQ(parameters.captureDelay, d.expected);
  }
  // With a mediaStreamId present, an object under "$track" reaches the session as a resource var,
  // and the id is copied as given.
  pp::Var data;
  std::string error;
  ASSERT_TRUE(host::JsonToVar(
      nlohmann::json::parse(
          R"({"fileName":"t.avi","video":{"width":8,"height":8,"mediaStreamTrack":{"$track":{"kind":"video","id":"v"}},"mediaStreamId":"cam"}})"),
      &data, &error));
  EncodingParameters parameters;
  ASSERT_EQ(EncodingMessageHandler::ParseBeginWrite(pp::VarDictionary(data), &parameters).code, 0);
  EXPECT_TRUE(parameters.video[0].mediaStreamTrack.is_resource());
  EXPECT_EQ(parameters.video[0].mediaStreamId, "cam");
}

}  // namespace
