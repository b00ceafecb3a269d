/*
 * Turns script JSON into page values, and page values back into JSON. JsonToVar maps numbers,
 * strings, arrays and objects to pp::Var. An object with the single key "$ab", "$abFile" or
 * "$track" becomes an array buffer from base64, an array buffer from a file, or a new synthetic
 * track. VarPrinter::ToJson goes the other way and writes array buffers to numbered files when it
 * has a directory. NestingWithin checks the bracket depth of text, and JsonMatches compares a
 * value with a pattern.
 */
#include "host/json_bridge.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "host/encodings.h"
#include "host/own_output.h"
#include "pp_stub/browser.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/var_array.h"
#include "ppapi/cpp/var_array_buffer.h"
#include "ppapi/cpp/var_dictionary.h"

namespace host {

namespace {

// A new array buffer of `size` bytes; false when the platform makes none
// that large.
bool NewBuffer(size_t size, pp::VarArrayBuffer* buffer) {
  // A size beyond 32 bits cannot be asked for. A buffer that comes back with another length, such
  // as an empty one, counts as a failure.
  if (size > std::numeric_limits<uint32_t>::max()) return false;
  *buffer = pp_stub::PageArrayBuffer(static_cast<uint32_t>(size));
  return buffer->ByteLength() == size;
}

// The bytes of the file `path` names, in a new array buffer; false, with the
// reason, when it cannot be read or holds more than an array buffer can.
bool ReadFileBuffer(const nlohmann::json& path, pp::VarArrayBuffer* buffer, std::string* error) {
  // Opened at its end, so that the size is known before any byte is read.
  std::ifstream file(path.is_string() ? path.get<std::string>() : "",
                     std::ios::binary | std::ios::ate);
  const std::streamoff size = file.tellg();  // -1 when it did not open
  if (size >= 0 && !NewBuffer(static_cast<size_t>(size), buffer)) {
    *error = "\"$abFile\" is larger than an array buffer can hold: " + path.dump();
    return false;
  }
  // A non-string path opens the empty name, which fails and lands here. The read rewinds to the
  // start because the file was opened at its end.
  if (size < 0 || !file.seekg(0).read(static_cast<char*>(buffer->Map()), size)) {
    *error = "\"$abFile\" cannot be read: " + path.dump();
    return false;
  }
  return true;
}

// Whole numbers in the int32 range become int vars and all others become doubles: 3.0 gives int 3,
// while 3.5 and 3e10 give doubles.
pp::Var NumberOf(double number) {
  if (number == std::floor(number) && number >= std::numeric_limits<int32_t>::min() &&
      number <= std::numeric_limits<int32_t>::max()) {
    return pp::Var(static_cast<int32_t>(number));
  }
  return pp::Var(number);
}

// A synthetic capture track from its description, or a null resource (with
// the reason) when the description is unusable.
pp::Resource TrackOf(const nlohmann::json& description, std::string* error) {
  pp_stub::TrackSpec spec;
  // Any key not listed, or listed with a value of the wrong kind, makes the whole description
  // unusable. "pattern" is accepted only as "bars", which adds nothing to the spec.
  bool ok = description.is_object();
  for (const auto& item : description.items()) {
    const std::string& key = item.key();
    const nlohmann::json& v = item.value();
    if (key == "kind" && v.is_string()) spec.kind = v.get<std::string>();
    else if (key == "source" && v.is_string()) spec.source = v.get<std::string>();
    else if (key == "id" && v.is_string()) spec.id = v.get<std::string>();
    else if (key == "format" && v.is_string()) spec.format = v.get<std::string>();
    else if (key == "pattern" && v == "bars") continue;
    else if (key == "width" && v.is_number_integer()) spec.width = Int32Of(v);
    else if (key == "height" && v.is_number_integer()) spec.height = Int32Of(v);
    else if (key == "sampleRate" && v.is_number_integer()) spec.sample_rate = Int32Of(v);
    else if (key == "channels" && v.is_number_integer()) spec.channels = Int32Of(v);
    else if (key == "fps" && v.is_number()) spec.fps = v.get<double>();
    else if (key == "frequency" && v.is_number()) spec.frequency = v.get<double>();
    else if (key == "realtime" && v.is_boolean()) spec.realtime = v.get<bool>();
    else ok = false;
  }
  // A null track from CreateTrack is reported the same way as a refused description.
  pp::Resource track = ok ? pp_stub::CreateTrack(spec) : pp::Resource();
  if (track.is_null())
    *error = "\"$track\" needs a usable track description: " + description.dump();
  return track;
}

}  // namespace

// Goes through NumberOf, so whole numbers in range are read exactly.
int32_t Int32Of(const nlohmann::json& number) { return NumberOf(number.get<double>()).AsInt(); }

// Counts brackets and braces outside strings, skipping escaped characters inside them, and fails
// as soon as the depth passes `limit`. Unbalanced closers only lower the count, so the text need
// not be valid JSON. With limit 1, "[[1]]" fails and ["[["] passes.
bool NestingWithin(const std::string& text, int limit) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// Recursion stops at the first failing element, leaving `error` as that element set it. When
// `tracks` is given, each track made for a "$track" object is appended to it.
bool JsonToVar(const nlohmann::json& json, pp::Var* value, std::string* error,
               std::vector<pp::Resource>* tracks) {
  switch (json.type()) {
    case nlohmann::json::value_t::null: *value = pp::Var(pp::Var::Null()); return true;
    case nlohmann::json::value_t::boolean: *value = pp::Var(json.get<bool>()); return true;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: *value = NumberOf(json.get<double>()); return true;
    case nlohmann::json::value_t::string: *value = pp::Var(json.get<std::string>()); return true;
    case nlohmann::json::value_t::array: {
      pp::VarArray array;
      uint32_t index = 0;
      for (const auto& element : json) {
        pp::Var item;
        if (!JsonToVar(element, &item, error, tracks)) return false;
        array.Set(index++, item);
      }
      *value = array;
      return true;
    }
    case nlohmann::json::value_t::object: {
      // The special forms need exactly one key, so {"$ab": ..., "x": 1} becomes a plain dictionary
      // holding a "$ab" entry.
      if (json.size() == 1 && json.contains("$ab")) {
        std::vector<uint8_t> bytes;
        if (!json["$ab"].is_string() || !Base64Decode(json["$ab"].get<std::string>(), &bytes)) {
          *error = "\"$ab\" needs a base64 string";
          return false;
        }
        pp::VarArrayBuffer buffer;
        if (!NewBuffer(bytes.size(), &buffer)) {
          *error = "\"$ab\" holds more bytes than an array buffer can";
          return false;
        }
        // An empty decode skips the copy and leaves a zero-length buffer.
        if (!bytes.empty()) std::memcpy(buffer.Map(), bytes.data(), bytes.size());
        *value = buffer;
        return true;
      }
      if (json.size() == 1 && json.contains("$abFile")) {
        pp::VarArrayBuffer buffer;
        if (!ReadFileBuffer(json["$abFile"], &buffer, error)) return false;
        *value = buffer;
        return true;
      }
      if (json.size() == 1 && json.contains("$track")) {
        const pp::Resource track = TrackOf(json["$track"], error);
        if (track.is_null()) return false;
        if (tracks) tracks->push_back(track);
        *value = pp::Var(track);
        return true;
      }
      pp::VarDictionary dictionary;
      for (const auto& item : json.items()) {
        pp::Var element;
        if (!JsonToVar(item.value(), &element, error, tracks)) return false;
        dictionary.Set(item.key(), element);
      }
      *value = dictionary;
      return true;
    }
    default: *error = "unsupported JSON value"; return false;
  }
}

// Non-finite doubles, undefined and null all come out as JSON null, since JSON has no form for
// them. Dictionary keys come out in the JSON object's sorted order.
nlohmann::json VarPrinter::ToJson(const pp::Var& value) {
  if (value.is_bool()) return value.AsBool();
  if (value.is_int()) return value.AsInt();
  if (value.is_double()) {
    const double number = value.AsDouble();
    return std::isfinite(number) ? nlohmann::json(number) : nlohmann::json();
  }
  if (value.is_string()) return value.AsString();
  if (value.is_dictionary()) {
    pp::VarDictionary dictionary(value);
    pp::VarArray keys = dictionary.GetKeys();
    nlohmann::json object = nlohmann::json::object();
    for (uint32_t i = 0; i < keys.GetLength(); ++i) {
      object[keys.Get(i).AsString()] = ToJson(dictionary.Get(keys.Get(i)));
    }
    return object;
  }
  if (value.is_array()) {
    pp::VarArray array(value);
    nlohmann::json list = nlohmann::json::array();
    for (uint32_t i = 0; i < array.GetLength(); ++i) list.push_back(ToJson(array.Get(i)));
    return list;
  }
  if (value.is_array_buffer()) {
    pp::VarArrayBuffer buffer(value);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer.Map());
    const uint32_t size = buffer.ByteLength();
    nlohmann::json printed;
    // With a directory, each buffer goes to its own file, numbered from 1 by buffers_written_
    // (ab-1.bin, ab-2.bin), and its length and SHA-256 are printed beside the path.
    if (!buffer_directory_.empty()) {
      const std::string path =
          buffer_directory_ + "/ab-" + std::to_string(++buffers_written_) + ".bin";
      if (SaveFile(path, {{bytes, size}}))
        printed = {{"$abFile", path}, {"byteLength", size}, {"sha256", Sha256Hex(bytes, size)}};
    }
    // Also a buffer whose file could not be written: a name would promise a
    // file that is not there, and the bytes would be lost.
    if (printed.is_null()) printed = {{"$ab", Base64Encode(bytes, size)}, {"byteLength", size}};
    // Unmapped only after both the file and the base64 text are done with the bytes.
    buffer.Unmap();
    return printed;
  }
  // Resources print as their numeric handle.
  if (value.is_resource()) return {{"$resource", value.AsResource().pp_resource()}};
  return nullptr;  // undefined and null
}

// Objects match when every pattern key is found and matches, so extra keys in the value are
// allowed. Arrays must have the same length. Numbers compare as doubles, so 1 matches 1.0.
// Anything else must be equal.
bool JsonMatches(const nlohmann::json& value, const nlohmann::json& pattern) {
  if (pattern.is_object()) {
    if (!value.is_object()) return false;
    for (const auto& item : pattern.items()) {
      auto found = value.find(item.key());
      if (found == value.end() || !JsonMatches(*found, item.value())) return false;
    }
    return true;
  }
  if (pattern.is_array()) {
    if (!value.is_array() || value.size() != pattern.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
      if (!JsonMatches(value[i], pattern[i])) return false;
    }
    return true;
  }
  if (pattern.is_number()) return value.is_number() && value.get<double>() == pattern.get<double>();
  return value == pattern;
}

}  // namespace host
