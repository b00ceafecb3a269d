/*
 * Reads typed values out of page messages. The output is filled only on success; otherwise a
 * parameterError comes back whose text names the value and the type it needed, such as "width must
 * be an integer".
 */
#include "module/page_values.h"

#include <cmath>
#include <limits>

namespace {

Result WrongType(const std::string& what, const char* type) {
  return Result(parameterError, what + " must be " + type);
}

}  // namespace

Result ReadInteger(const pp::Var& value, const std::string& what, int32_t* out) {
  if (value.is_int()) {
    *out = value.AsInt();
    return Result();
  }
  const double number = value.is_double() ? value.AsDouble() : NAN;
  if (!std::isfinite(number) || std::trunc(number) != number) return WrongType(what, "an integer");
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  *out = number >= kMax ? INT32_MAX : number <= kMin ? INT32_MIN : static_cast<int32_t>(number);
  return Result();
}

Result ReadNumber(const pp::Var& value, const std::string& what, double* out) {
  // NaN and the infinities are refused even though they are numbers.
  if (!value.is_number() || !std::isfinite(value.AsDouble())) return WrongType(what, "a number");
  *out = value.AsDouble();
  return Result();
}

Result ReadString(const pp::Var& value, const std::string& what, std::string* out) {
  if (!value.is_string()) return WrongType(what, "a string");
  *out = value.AsString();
  return Result();
}

Result ReadDictionary(const pp::Var& value, const std::string& what, pp::VarDictionary* out) {
  if (!value.is_dictionary()) return WrongType(what, "an object");
  *out = pp::VarDictionary(value);
  return Result();
}
