#pragma once
#include <string>
#include <utility>

namespace adpcmbench {

// Puts the reason for a failure where the caller wants it; returns false so
// that `return Fail(error, "...");` ends a function that reports by bool.
inline bool Fail(std::string& error, std::string reason) {
  error = std::move(reason);
  return false;
}

}  // namespace adpcmbench
