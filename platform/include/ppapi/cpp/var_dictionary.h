// A dictionary value with string keys. Keys come back sorted; their order
// carries no meaning.
#ifndef PPAPI_CPP_VAR_DICTIONARY_H_
#define PPAPI_CPP_VAR_DICTIONARY_H_

#include "ppapi/cpp/var.h"
#include "ppapi/cpp/var_array.h"

namespace pp {

class VarDictionary : public Var {
 public:
  VarDictionary();  // a new empty dictionary
  // Shares the dictionary when the value is one; otherwise a new empty
  // dictionary, detached from the value, in which every lookup finds nothing.
  explicit VarDictionary(const Var& value);

  // The value of the key, or undefined when the key is missing. A key that is
  // not a string is never present.
  Var Get(const Var& key) const;
  // Sets the key; false (and no change) when the key is not a string.
  bool Set(const Var& key, const Var& value);
  void Delete(const Var& key);
  // True when the key is present, whatever its value (null included).
  bool HasKey(const Var& key) const;
  VarArray GetKeys() const;
};

}  // namespace pp

#endif  // PPAPI_CPP_VAR_DICTIONARY_H_
