// Page values in JSON, as the host reads and prints them.
//
// Reading: objects, arrays, strings, booleans and null map to their values;
// a number that is an integer in the int32 range becomes an int, any other
// number a double; {"$ab": "<base64>"} is an array buffer of those bytes and
// {"$abFile": "path"} one with the file's bytes; {"$track": {...}} is a
// capture track resource: "kind" ("video" or "audio"), "id" (the same id
// gives the same track), "source" ("synthetic", or "script" for a track fed
// only by the pushFrame and pushBuffer directives), video "width", "height",
// "fps", "format" ("I420", "YV12", "BGRA"), "pattern" ("bars"), audio
// "sampleRate", "channels", "frequency", and "realtime" (false: deliver
// without waiting for the clock).
//
// Printing: undefined and non-finite numbers become null; dictionary keys
// come out sorted; an array buffer becomes {"$ab": "<base64>",
// "byteLength": N}, or, with a directory for buffers, is written to a file
// there and becomes {"$abFile": "path", "byteLength": N, "sha256": "..."};
// a resource becomes {"$resource": id}.
#ifndef HOST_JSON_BRIDGE_H_
#define HOST_JSON_BRIDGE_H_

#include <stdint.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/var.h"

namespace host {

// The deepest nesting of arrays and objects a script line may have. The
// page sink cuts copies at the same depth.
constexpr int kMaxNesting = 64;

// Whether the JSON text nests arrays and objects at most `limit` deep,
// found by scanning the text (strings skipped), before anything parses or
// walks it.
bool NestingWithin(const std::string& text, int limit);

// False, with a reason, for a special object whose content is unusable.
// Every capture track the value makes is added to `tracks` when given: the
// page keeps the tracks it hands over.
bool JsonToVar(const nlohmann::json& json, pp::Var* value, std::string* error,
               std::vector<pp::Resource>* tracks = nullptr);

// A JSON number read as pp::Var::AsInt reads a number: truncated toward zero
// and saturated at the int32 range.
int32_t Int32Of(const nlohmann::json& number);

class VarPrinter {
 public:
  // Array buffers go to files in `buffer_directory` when it is not empty;
  // one whose file cannot be written prints inline, as without a directory.
  explicit VarPrinter(std::string buffer_directory = std::string())
      : buffer_directory_(std::move(buffer_directory)) {}

  nlohmann::json ToJson(const pp::Var& value);

 private:
  std::string buffer_directory_;
  int buffers_written_ = 0;
};

// Whether `value` holds everything `pattern` holds: objects by key (extra
// keys in the value are fine), arrays element by element with equal length,
// numbers by value (3 matches 3.0), everything else equal.
bool JsonMatches(const nlohmann::json& value, const nlohmann::json& pattern);

}  // namespace host

#endif  // HOST_JSON_BRIDGE_H_
