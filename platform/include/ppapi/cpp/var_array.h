// An array value.
#ifndef PPAPI_CPP_VAR_ARRAY_H_
#define PPAPI_CPP_VAR_ARRAY_H_

#include <stdint.h>

#include "ppapi/cpp/var.h"

namespace pp {

class VarArray : public Var {
 public:
  VarArray();  // a new empty array
  // Shares the array when the value is one; otherwise a new empty array.
  explicit VarArray(const Var& value);

  // The element, or undefined past the end.
  Var Get(uint32_t index) const;
  // Sets the element, growing the array with undefined values as needed.
  bool Set(uint32_t index, const Var& value);
  uint32_t GetLength() const;
  // Shrinks, or grows with undefined values.
  bool SetLength(uint32_t length);
};

}  // namespace pp

#endif  // PPAPI_CPP_VAR_ARRAY_H_
