#include "host/script_scan.h"

#include <nlohmann/json.hpp>

#include "host/json_bridge.h"

namespace host {

// Only lines that name the directive are parsed, and only once their depth
// is known to be bounded.
bool IsSaveAudioStep(const std::string& line) {
  if (line.find("saveAudio") == std::string::npos || !NestingWithin(line, kMaxNesting)) {
    return false;
  }
  const nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
  return value.is_object() && value.contains("$host") && value["$host"] == "saveAudio";
}

bool HasSaveAudioStep(std::istream& input) {
  std::string line;
  while (std::getline(input, line)) {
    if (IsSaveAudioStep(line)) return true;
  }
  return false;
}

}  // namespace host
