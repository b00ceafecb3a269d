/*
 * Carries out the script directives that act as the browser on synthetic capture tracks: moving
 * the clock, pushing video frames and audio buffers, ending tracks, making the next configure or
 * request fail, pumping audio and reporting track state. Each handler reads its fields through
 * Fields, which refuses unknown keys and out-of-range values and keeps only the first problem.
 * Nothing reaches the track stubs unless every field passed. Tracks are found by id, and by kind
 * where that is ambiguous, through NamedTrack. RunBrowserDirective dispatches by name, and only
 * "tracks" fills in a report.
 */
#include "host/browser_directives.h"

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "host/json_bridge.h"
#include "pp_stub/browser.h"
#include "pp_stub/tracks.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/var_array_buffer.h"

namespace host {

namespace {

using nlohmann::json;

// Reads a directive's fields, refusing unknown keys and values of the wrong
// kind; the first problem is kept.
class Fields {
 public:
  // Checks keys at construction, so an unknown key is the error kept even when later reads also
  // fail. "$host" is allowed in every directive.
  Fields(const json& directive, std::set<std::string> known) : directive_(directive) {
    known.insert("$host");
    for (const auto& item : directive.items()) {
      if (!known.count(item.key())) Fail("unknown key \"" + item.key() + "\"");
    }
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  bool Has(const char* key) const { return directive_.contains(key); }

  // An absent key gives the fallback silently. A non-number becomes NaN, which fails both bounds,
  // and a fraction fails the floor test, so 2.5 for a 1..8 range is refused and the fallback
  // returned.
  int64_t Integer(const char* key, int64_t low, int64_t high, int64_t fallback) {
    const json* value = Find(key);
    if (!value) return fallback;
    const double number = value->is_number() ? value->get<double>() : NAN;
    if (!(number >= double(low) && number <= double(high)) || number != std::floor(number)) {
      Fail(std::string(key) + " needs a whole number from " + std::to_string(low) + " to " +
           std::to_string(high));
      return fallback;
    }
    return int64_t(number);
  }

  // Same as Integer without the whole-number test; the bounds may be infinite, as with timestamps.
  double Number(const char* key, double low, double high, double fallback) {
    const json* value = Find(key);
    if (!value) return fallback;
    const double number = value->is_number() ? value->get<double>() : NAN;
    if (!(number >= low && number <= high)) {
      Fail(std::string(key) + " needs a number from " + Format(low) + " to " + Format(high));
      return fallback;
    }
    return number;
  }

  // Compares the value with each choice by JSON equality, so only a string equal to one of them
  // passes. The error lists every choice in quotes.
  std::string Choice(const char* key, const std::vector<std::string>& choices,
                     const std::string& fallback) {
    const json* value = Find(key);
    if (!value) return fallback;
    for (const std::string& choice : choices) {
      if (*value == choice) return choice;
    }
    std::string list;
    for (const std::string& choice : choices)
      list += (list.empty() ? "\"" : ", \"") + choice + "\"";
    Fail(std::string(key) + " needs one of " + list);
    return fallback;
  }

  // An absent key gives an empty string without error, so callers use Has to tell absent from
  // empty.
  std::string Text(const char* key) {
    const json* value = Find(key);
    if (value && !value->is_string()) Fail(std::string(key) + " needs a string");
    return value && value->is_string() ? value->get<std::string>() : std::string();
  }

  // The bytes of an array buffer written as {"$ab": ...} or {"$abFile": ...}.
  bool Bytes(const char* key, std::vector<uint8_t>* bytes) {
    // False both when the key is absent and when its value is unusable; callers check ok() to tell
    // the two apart.
    const json* value = Find(key);
    if (!value) return false;
    pp::Var buffer;
    std::string error;
    if (!JsonToVar(*value, &buffer, &error) || !buffer.is_array_buffer()) {
      Fail(std::string(key) + " needs {\"$ab\": ...} or {\"$abFile\": ...}" +
           (error.empty() ? "" : ": " + error));
      return false;
    }
    pp::VarArrayBuffer array(buffer);
    const auto* from = static_cast<const uint8_t*>(array.Map());
    bytes->assign(from, from + array.ByteLength());
    return true;
  }

  // Keeps only the first failure, so checks report in the order they run, and reads after a
  // failure still return their fallbacks.
  void Fail(const std::string& text) {
    if (error_.empty()) error_ = text;
  }

 private:
  // Infinity has no JSON form, so infinite bounds are written as words.
  static std::string Format(double number) {
    if (std::isinf(number)) return number > 0 ? "infinity" : "-infinity";
    json printed = number;
    return printed.dump();
  }
  const json* Find(const char* key) const {
    auto found = directive_.find(key);
    return found == directive_.end() ? nullptr : &*found;
  }

  // Refers to the caller's directive, so a Fields must not outlive it.
  const json& directive_;
  std::string error_;
};

constexpr double kHuge = std::numeric_limits<double>::infinity();

// The track a directive names by "id", and "kind" when needed. A directive
// for one kind of track (`kinds` holds that kind alone) takes "kind" too, as
// the others do, but only that kind.
pp::Resource NamedTrack(Fields& fields, const std::vector<std::string>& kinds) {
  // When `kinds` has one entry, that kind is the default and only that kind of track is looked up.
  // With two entries, an unset kind looks at both, and an id held by both a video and an audio
  // track is refused: endTrack on "cam" when both exist needs "kind".
  const std::string id = fields.Text("id");
  const std::string kind = fields.Choice("kind", kinds, kinds.size() == 1 ? kinds[0] : "");
  if (!fields.ok()) return pp::Resource();
  if (!fields.Has("id")) {
    fields.Fail("needs the track's \"id\"");
    return pp::Resource();
  }
  pp::Resource video = pp_stub::FindTrack("video", id), audio = pp_stub::FindTrack("audio", id);
  if (kind.empty() && !video.is_null() && !audio.is_null()) {
    fields.Fail("\"" + id + "\" names a video and an audio track: give its \"kind\"");
    return pp::Resource();
  }
  // With no kind, the video track is taken if there is one, else the audio track; that may be
  // null, which fails below.
  pp::Resource track = kind == "audio"   ? audio
                       : kind == "video" ? video
                       : video.is_null() ? audio
                                         : video;
  if (track.is_null()) {
    fields.Fail("no " + (kind.empty() ? std::string() : kind + " ") + "track \"" + id + "\"");
  }
  return track;
}

bool Clock(const json& directive, std::string* error) {
  Fields fields(directive, {"mode", "advanceMs"});
  const std::string mode = fields.Choice("mode", {"manual", "realtime"}, "");
  const double advance_ms = fields.Number("advanceMs", 0, 1e12, -1);
  // advanceMs reads as -1 when absent, so a directive with neither key fails here.
  if (fields.ok() && mode.empty() && advance_ms < 0) fields.Fail("needs \"mode\" or \"advanceMs\"");
  // Refused before anything changes: the clock it would move must be manual
  // once the mode is set.
  const bool manual = mode.empty() ? pp_stub::ClockIsManual() : mode == "manual";
  if (fields.ok() && advance_ms >= 0 && !manual) fields.Fail("advanceMs needs the manual clock");
  if (!fields.ok()) return *error = fields.error(), false;
  if (mode == "manual") pp_stub::UseManualClock();
  if (mode == "realtime") pp_stub::UseRealTimeClock();
  // advanceMs is in milliseconds and the clock takes seconds, so 16 moves it by 0.016.
  if (advance_ms >= 0) pp_stub::AdvanceClock(advance_ms / 1000.0);
  return true;
}

bool PushFrame(const json& directive, std::string* error) {
  Fields fields(directive,
                {"id", "kind", "format", "width", "height", "timestamp", "data", "index"});
  const pp::Resource track = NamedTrack(fields, {"video"});
  const std::string format = fields.Choice("format", {"I420", "YV12", "BGRA", "none"}, "I420");
  pp_stub::ScriptedFrame frame;
  frame.format = format == "I420"   ? PP_VIDEOFRAME_FORMAT_I420
                 : format == "YV12" ? PP_VIDEOFRAME_FORMAT_YV12
                 : format == "BGRA" ? PP_VIDEOFRAME_FORMAT_BGRA
                                    : PP_VIDEOFRAME_FORMAT_UNKNOWN;
  // "none" lets width and height be 0 and skips the generated bars, so a frame given no data is
  // pushed with empty data.
  const bool none = frame.format == PP_VIDEOFRAME_FORMAT_UNKNOWN;
  frame.width = int32_t(fields.Integer("width", none ? 0 : 1, 16384, 320));
  frame.height = int32_t(fields.Integer("height", none ? 0 : 1, 16384, 240));
  frame.timestamp = fields.Number("timestamp", -kHuge, kHuge, 0.0);
  const int64_t index = fields.Integer("index", 0, int64_t(1) << 40, 0);
  // Bars are made only when no data was given and nothing has failed; the index is passed along to
  // the generator.
  if (!fields.Bytes("data", &frame.data) && fields.ok() && !none) {
    frame.data = pp_stub::BarsFrameData(frame.format, frame.width, frame.height, uint64_t(index));
  }
  if (!fields.ok()) return *error = fields.error(), false;
  // The message names the size the track expects, packed from format, width and height.
  if (!pp_stub::PushFrame(track, frame)) {
    return *error =
               "the track refused the frame (ended, or data of another size than " +
               std::to_string(pp_stub::PackedFrameSize(frame.format, frame.width, frame.height)) +
               " bytes)",
           false;
  }
  return true;
}

bool PushBuffer(const json& directive, std::string* error) {
  Fields fields(directive, {"id", "kind", "sampleRate", "channels", "frames", "timestamp",
                            "frequency", "data"});
  const pp::Resource track = NamedTrack(fields, {"audio"});
  pp_stub::ScriptedBuffer buffer;
  buffer.sample_rate = int32_t(fields.Integer("sampleRate", 1, 384000, 48000));
  buffer.channels = int32_t(fields.Integer("channels", 1, 8, 2));
  const int64_t frames = fields.Integer("frames", 0, int64_t(1) << 22, 480);
  // The time stamp also fixes where a generated tone starts: 0.01 s at 48000 Hz is frame 480, so a
  // 480-frame buffer at 0 and the next one at 0.01 join up.
  buffer.timestamp = fields.Number("timestamp", -kHuge, kHuge, 0.0);
  const double frequency = fields.Number("frequency", 0, 1e6, 440.0);
  std::vector<uint8_t> bytes;
  if (fields.Bytes("data", &bytes)) {
    // "data" excludes both generating keys; with two channels, data must be a multiple of 4 bytes.
    if (fields.Has("frames") || fields.Has("frequency")) {
      fields.Fail("give \"data\" or \"frames\" and \"frequency\", not both");
    } else if (bytes.size() % (2 * size_t(buffer.channels)) != 0) {
      fields.Fail("data needs whole frames of 16-bit samples");
    }
    buffer.samples.resize(bytes.size() / 2);
    for (size_t i = 0; i < buffer.samples.size(); ++i) {
      // Samples are little-endian 16-bit: bytes 0x34, 0x12 give 0x1234. The uint16_t to int16_t
      // cast keeps negative samples, so 0xFF, 0xFF gives -1.
      buffer.samples[i] = int16_t(uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
  } else if (fields.ok()) {
    // The tone's phase follows the time stamp, so buffers that join up in
    // time join up in sound.
    buffer.samples =
        pp_stub::ToneSamples(buffer.sample_rate, buffer.channels, frequency,
                             std::llround(buffer.timestamp * buffer.sample_rate), frames);
  }
  if (!fields.ok()) return *error = fields.error(), false;
  // A refused push is reported as an ended track.
  if (!pp_stub::PushBuffer(track, buffer)) return *error = "the track has ended", false;
  return true;
}

bool Fail(const std::string& name, const json& directive, std::string* error) {
  Fields fields(directive, {"id", "kind", "when", "code"});
  const pp::Resource track = NamedTrack(fields, {"video", "audio"});
  const std::string when = fields.Choice("when", {"now", "callback"}, "now");
  // Only error codes from the int32 minimum up to -2 are taken; the default is PP_ERROR_FAILED.
  const auto code =
      int32_t(fields.Integer("code", std::numeric_limits<int32_t>::min(), -2, PP_ERROR_FAILED));
  if (!fields.ok()) return *error = fields.error(), false;
  const pp_stub::FailWhen fail_when =
      when == "now" ? pp_stub::FailWhen::kAtOnce : pp_stub::FailWhen::kThroughCallback;
  // failConfigure targets the next configure call and failRequest the next request. "now" fails at
  // once, and "callback" fails through the callback.
  if (name == "failConfigure") return pp_stub::FailNextConfigure(track, fail_when, code);
  return pp_stub::FailNextRequest(track, fail_when, code);
}

// One entry of the "tracks" report; durationMs is added for audio tracks only.
json ReportOf(const pp_stub::TrackReport& report) {
  json line = {{"kind", report.kind},
               {"id", report.id},
               {"ended", report.ended},
               {"buffers", report.buffers},
               {"configured", report.configured},
               {"captured", report.captured},
               {"dropped", report.dropped},
               {"delivered", report.delivered},
               {"recycled", report.recycled},
               {"released", report.released},
               {"abandoned", report.abandoned},
               {"out", report.out},
               {"waiting", report.waiting},
               {"requestPending", report.request_pending}};
  if (report.kind == "audio") line["durationMs"] = report.duration_ms;
  return line;
}

}  // namespace

// The names the host handles as browser directives; RunBrowserDirective accepts each of them.
bool IsBrowserDirective(const std::string& name) {
  static const std::set<std::string> kNames = {"clock",         "pumpAudio",   "endTrack",
                                               "failConfigure", "failRequest", "pushFrame",
                                               "pushBuffer",    "tracks"};
  return kNames.count(name) != 0;
}

// Dispatches by name. `report` is set only by "tracks", with one entry per track from the stubs,
// and an unknown name gives an error.
bool RunBrowserDirective(const std::string& name, const json& directive, json* report,
                         std::string* error) {
  if (name == "clock") return Clock(directive, error);
  if (name == "pushFrame") return PushFrame(directive, error);
  if (name == "pushBuffer") return PushBuffer(directive, error);
  if (name == "failConfigure" || name == "failRequest") return Fail(name, directive, error);
  if (name == "pumpAudio") {
    Fields fields(directive, {"buffers"});
    // From zero to 100000 buffers, one by default.
    const auto buffers = int(fields.Integer("buffers", 0, 100000, 1));
    if (!fields.ok()) return *error = fields.error(), false;
    pp_stub::PumpAudio(buffers);
    return true;
  }
  if (name == "endTrack") {
    Fields fields(directive, {"id", "kind"});
    const pp::Resource track = NamedTrack(fields, {"video", "audio"});
    if (!fields.ok()) return *error = fields.error(), false;
    return pp_stub::EndTrack(track);
  }
  if (name == "tracks") {
    // "tracks" takes no keys beyond "$host".
    Fields fields(directive, {});
    if (!fields.ok()) return *error = fields.error(), false;
    json tracks = json::array();
    for (const pp_stub::TrackReport& track : pp_stub::ReportTracks()) {
      tracks.push_back(ReportOf(track));
    }
    *report = {{"$host", "tracks"}, {"tracks", tracks}};
    return true;
  }
  *error = "unknown directive \"" + name + "\"";
  return false;
}

}  // namespace host
