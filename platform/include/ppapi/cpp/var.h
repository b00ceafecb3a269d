// A value exchanged with the page: undefined, null, bool, int32, double,
// string, dictionary, array, array buffer or resource.
//
// Copies of a dictionary, an array or an array buffer share one object, so a
// change made through one copy is seen through every other. Reference counts
// are atomic and the shared objects lock themselves, so values may be built,
// passed and read on any thread.
#ifndef PPAPI_CPP_VAR_H_
#define PPAPI_CPP_VAR_H_

#include <stdint.h>

#include <memory>
#include <string>

namespace pp {

class Resource;

class Var {
 public:
  struct Null {};

  Var();  // undefined
  Var(Null);
  Var(bool value);
  Var(int32_t value);
  Var(double value);
  Var(const char* utf8);  // null gives the undefined value
  Var(const std::string& utf8);
  explicit Var(const Resource& resource);

  bool is_undefined() const { return type_ == Type::kUndefined; }
  bool is_null() const { return type_ == Type::kNull; }
  bool is_bool() const { return type_ == Type::kBool; }
  bool is_int() const { return type_ == Type::kInt; }
  bool is_double() const { return type_ == Type::kDouble; }
  bool is_number() const { return is_int() || is_double(); }
  bool is_string() const { return type_ == Type::kString; }
  bool is_dictionary() const { return type_ == Type::kDictionary; }
  bool is_array() const { return type_ == Type::kArray; }
  bool is_array_buffer() const { return type_ == Type::kArrayBuffer; }
  bool is_resource() const { return type_ == Type::kResource; }

  // A bool gives its value, anything else false.
  bool AsBool() const;
  // An int gives its value; a double is truncated toward zero and saturated
  // to the int32 range (NaN gives 0); anything else gives 0.
  int32_t AsInt() const;
  // An int or a double gives its value, anything else 0.0.
  double AsDouble() const;
  // A string gives its text, anything else "".
  std::string AsString() const;
  // A resource gives its handle, anything else a null resource.
  Resource AsResource() const;

  // A short human-readable form, for logs and test messages.
  std::string DebugString() const;

  // Equal values for the simple kinds; the same shared object for strings,
  // dictionaries, arrays, array buffers and resources.
  bool operator==(const Var& other) const;
  bool operator!=(const Var& other) const { return !(*this == other); }

 protected:
  enum class Type {
    kUndefined,
    kNull,
    kBool,
    kInt,
    kDouble,
    kString,
    kDictionary,
    kArray,
    kArrayBuffer,
    kResource
  };
  Var(Type type, std::shared_ptr<void> object) : type_(type), object_(std::move(object)) {}

  Type type_ = Type::kUndefined;
  union {
    bool as_bool;
    int32_t as_int;
    double as_double;
  } value_{};
  // The shared object of a string, a dictionary, an array, an array buffer or
  // a resource; its type follows from type_.
  std::shared_ptr<void> object_;
};

}  // namespace pp

#endif  // PPAPI_CPP_VAR_H_
