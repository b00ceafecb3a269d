/*
 * Tests the bridge between script JSON and pp::Var. JsonToVar turns parsed JSON into Vars and
 * treats one-key objects named "$ab", "$abFile" and "$track" specially. VarPrinter turns Vars back
 * into JSON with sorted keys, inline or file-backed buffers, and null for values JSON cannot hold.
 * Int32Of, NestingWithin and JsonMatches are checked on their own. Read is the shared helper: it
 * fails the test when conversion fails.
 */
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "host/json_bridge.h"
#include "pp_stub/browser.h"
#include "ppapi/cpp/media_stream_audio_track.h"
#include "ppapi/cpp/media_stream_video_track.h"
#include "ppapi/cpp/var_array.h"
#include "ppapi/cpp/var_array_buffer.h"
#include "ppapi/cpp/var_dictionary.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;

// On failure the test is marked failed with the error text, and the default Var is still returned.
pp::Var Read(const std::string& text) {
  pp::Var value;
  std::string error;
  EXPECT_TRUE(host::JsonToVar(json::parse(text), &value, &error)) << error;
  return value;
}

// 2147483648 is one past the int32 maximum, so it stays a double. "3.0" is whole, so it becomes an
// int.
TEST(JsonBridgeTest, NumbersBecomeIntsOnlyWhenWholeAndInRange) {
  const struct {
    const char* text;
    bool is_int;
  } cases[] = {{"3", true},    {"3.0", true},    {"-2147483648", true}, {"2147483648", false},
               {"2.5", false}, {"1e300", false}, {"-0.5", false}};
  for (const auto& c : cases) {
    pp::Var value = Read(c.text);
    EXPECT_EQ(value.is_int(), c.is_int) << c.text;
    EXPECT_TRUE(value.is_number()) << c.text;
  }
}

// Values are truncated toward zero and clamped at the int32 limits. 4294967301 is 2^32 + 5, and it
// clamps to the maximum rather than wrapping to 5.
TEST(JsonBridgeTest, IntegersFromScriptsTruncateAndSaturate) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {{"3", 3},
               {"3.9", 3},
               {"-3.9", -3},
               {"4294967301", std::numeric_limits<int32_t>::max()},
               {"-4294967301", std::numeric_limits<int32_t>::min()},
               {"1e300", std::numeric_limits<int32_t>::max()}};
  for (const auto& c : cases) EXPECT_EQ(host::Int32Of(json::parse(c.text)), c.value) << c.text;
}

TEST(JsonBridgeTest, ValuesRoundTripWithSortedKeys) {
  const std::string text =
      R"({"b":[1,2.5,"x",true,null,{"n":{}}],"a":{"$ab":"AAEC"},"c":"\u00e9"})";
  host::VarPrinter printer;
  // Keys come out sorted. The "$ab" object gains its byteLength, the escaped character prints as
  // UTF-8, 1 stays whole and 2.5 stays fractional.
  EXPECT_EQ(printer.ToJson(Read(text)).dump(),
            R"({"a":{"$ab":"AAEC","byteLength":3},"b":[1,2.5,"x",true,null,{"n":{}}],"c":"é"})");
}

TEST(JsonBridgeTest, PrintsWhatJsonCannotHoldAsNull) {
  host::VarPrinter printer;
  pp::VarDictionary dictionary;
  dictionary.Set("undefined", pp::Var());
  dictionary.Set("nan", std::numeric_limits<double>::quiet_NaN());
  dictionary.Set("inf", std::numeric_limits<double>::infinity());
  dictionary.Set("duration", 0.1 + 0.2);
  // Undefined, NaN and infinity print as null. The sum keeps full double precision, 17 significant
  // digits.
  EXPECT_EQ(printer.ToJson(dictionary).dump(),
            R"({"duration":0.30000000000000004,"inf":null,"nan":null,"undefined":null})");
  const json broken = std::string("a\xff");
  // With the replace handler, an invalid UTF-8 byte becomes U+FFFD instead of making dump throw.
  EXPECT_EQ(broken.dump(-1, ' ', false, json::error_handler_t::replace), "\"a\xEF\xBF\xBD\"");
}

// "$abFile" loads the file into an array buffer. A printer given a directory writes buffers there
// as files with byteLength and sha256.
TEST(JsonBridgeTest, BuffersGoToFilesWithTheirDigest) {
  vantle_test::TempDir scratch("vantle-ab");
  const std::string& directory = scratch.path();
  { std::ofstream(directory + "/in.bin", std::ios::binary) << "abc"; }
  pp::Var buffer = Read(R"({"$abFile":")" + directory + R"(/in.bin"})");
  ASSERT_TRUE(buffer.is_array_buffer());
  host::VarPrinter printer(directory);
  const json printed = printer.ToJson(buffer);
  EXPECT_EQ(printed["byteLength"], 3);
  EXPECT_EQ(printed["sha256"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::ifstream written(printed["$abFile"].get<std::string>(), std::ios::binary);
  std::string content;
  // The stream operator reads one word, which is enough because the content has no whitespace.
  written >> content;
  EXPECT_EQ(content, "abc");
}

TEST(JsonBridgeTest, UnusableSpecialObjectsAreRefused) {
  // Each entry must be refused with an error text. The last entry puts a bad "$ab" inside an
  // array, so a refusal from inside a container must still reach the top.
  for (const char* text :
       {R"({"$ab":5})", R"({"$ab":"%%%"})", R"({"$abFile":"/nonexistent/x"})",
        R"({"$track":{"kind":"smell"}})", R"({"$track":{"width":-4}})",
        R"({"$track":{"width":4294967616}})", R"({"$track":{"colour":"red"}})", R"([{"$ab":7}])"}) {
    pp::Var value;
    std::string error;
    EXPECT_FALSE(host::JsonToVar(json::parse(text), &value, &error)) << text;
    EXPECT_FALSE(error.empty());
  }
  // With a second key the object is an ordinary dictionary.
  EXPECT_TRUE(Read(R"({"$ab":5,"other":1})").is_dictionary());
}

TEST(JsonBridgeTest, FileBuffersAreRefusedWhenLargerThanAnArrayBufferHolds) {
  vantle_test::TempDir scratch("vantle-ab");
  const std::string& directory = scratch.path();
  const std::string empty = directory + "/empty.bin", huge = directory + "/huge.bin";
  std::ofstream(empty, std::ios::binary).flush();
  std::ofstream(huge, std::ios::binary).flush();
  // truncate extends the file without writing data, giving 2^30 + 1 bytes that must be refused.
  // The empty file still gives a buffer of length 0.
  ASSERT_EQ(truncate(huge.c_str(), (off_t{1} << 30) + 1), 0);  // sparse: nothing is written
  pp::Var buffer = Read(R"({"$abFile":")" + empty + R"("})");
  ASSERT_TRUE(buffer.is_array_buffer());
  EXPECT_EQ(pp::VarArrayBuffer(buffer).ByteLength(), 0u);
  pp::Var value;
  std::string error;
  EXPECT_FALSE(host::JsonToVar(json{{"$abFile", huge}}, &value, &error));
  EXPECT_NE(error.find("larger than an array buffer"), std::string::npos) << error;
}

TEST(JsonBridgeTest, TracksBecomeResourcesSharedById) {
  pp_stub::MainThreadScope main_thread;
  const std::string text =
      R"({"$track":{"kind":"video","id":"v1","pattern":"bars","width":64,"height":48,"fps":30}})";
  pp::Var first = Read(text);
  pp::Var second = Read(text);
  ASSERT_TRUE(first.is_resource());
  // Both reads name id "v1", so they must give the same resource. The audio track has no id and
  // still becomes an audio track.
  EXPECT_EQ(first.AsResource(), second.AsResource());
  EXPECT_TRUE(pp::MediaStreamVideoTrack::IsMediaStreamVideoTrack(first.AsResource()));
  EXPECT_TRUE(pp::MediaStreamAudioTrack::IsMediaStreamAudioTrack(
      Read(R"({"$track":{"kind":"audio","sampleRate":44100,"channels":1}})").AsResource()));
  host::VarPrinter printer;
  EXPECT_TRUE(printer.ToJson(first).contains("$resource"));
}

// Depth is counted over raw text. Brackets inside string literals are skipped, including after
// escaped quotes. In ["\\", [[]]] the escaped backslash ends the string, so [[]] sits at depth 3.
// Text that is not JSON is still measured.
TEST(JsonBridgeTest, NestingIsMeasuredOnTheTextOutsideStrings) {
  const struct {
    std::string text;
    bool within_two;
  } cases[] = {{"[[]]", true},
               {"[[[]]]", false},
               {R"({"a":{"b":1}})", true},
               {R"({"a":[{"b":1}]})", false},
               {R"(["[[[[", "{{{{"])", true},
               {R"(["\"[[[[\\"])", true},
               {R"(["\\", [[]]])", false},
               {"[] [] []", true},
               {"not json [[[", false}};
  for (const auto& c : cases) EXPECT_EQ(host::NestingWithin(c.text, 2), c.within_two) << c.text;
}

TEST(JsonMatchesTest, PartialPatterns) {
  // A pattern matches when each of its keys is present with a matching value. Numbers compare by
  // value, so 2.0 matches 2. Arrays must match whole, a null pattern does not match a missing key,
  // and the string "2" does not match the number 2.
  const json reply = json::parse(
      R"({"event":"loadComplete","errorCode":"none","data":{"duration":2,"width":640,"list":[1,2]}})");
  const struct {
    const char* pattern;
    bool matches;
  } cases[] = {
      {R"({})", true},
      {R"({"event":"loadComplete"})", true},
      {R"({"data":{"duration":2.0}})", true},
      {R"({"data":{"list":[1,2]}})", true},
      {R"({"data":{"list":[1]}})", false},
      {R"({"event":"initComplete"})", false},
      {R"({"missing":null})", false},
      {R"({"data":{"duration":"2"}})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::JsonMatches(reply, json::parse(c.pattern)), c.matches) << c.pattern;
  }
  // A reply that is not an object fails even the empty pattern.
  EXPECT_FALSE(host::JsonMatches(json("text"), json::parse("{}")));
}

}  // namespace
