// Checked reads of the values a page sends in an action's data. Each checks
// the value's type before converting it and answers a parameterError that
// names the value and the type it needs: `what` is how the text names the
// value, e.g. "grabFrame width" gives "grabFrame width must be an integer".
#ifndef MODULE_PAGE_VALUES_H_
#define MODULE_PAGE_VALUES_H_

#include <stdint.h>

#include <string>

#include "module/error_code.h"
#include "ppapi/cpp/var.h"
#include "ppapi/cpp/var_dictionary.h"

// A number without a fractional part. Values beyond the int32 range are
// held at its ends, so that the commands' own range checks and clamps see
// them as too large or too small.
Result ReadInteger(const pp::Var& value, const std::string& what, int32_t* out);
// Any finite number.
Result ReadNumber(const pp::Var& value, const std::string& what, double* out);
Result ReadString(const pp::Var& value, const std::string& what, std::string* out);
// An object (a dictionary).
Result ReadDictionary(const pp::Var& value, const std::string& what, pp::VarDictionary* out);

#endif  // MODULE_PAGE_VALUES_H_
