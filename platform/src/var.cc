/*
 * Implements pp::Var and its compound forms. Scalars live inline in value_. Strings, resources,
 * dictionaries, arrays and buffers live in a shared object_, so copies of one compound value
 * share, and see, the same node. Each compound operation casts object_ to its node type and takes
 * the node's own lock. The converting constructors start from a fresh empty node and adopt the
 * given value only when its type matches, so a mismatched Var yields an empty compound value.
 */
#include "ppapi/cpp/var.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "browser_state.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/var_array.h"
#include "ppapi/cpp/var_array_buffer.h"
#include "ppapi/cpp/var_dictionary.h"
#include "var_nodes.h"

namespace pp {

Var::Var() = default;

Var::Var(Null) : type_(Type::kNull) {}

Var::Var(bool value) : type_(Type::kBool) { value_.as_bool = value; }

Var::Var(int32_t value) : type_(Type::kInt) { value_.as_int = value; }

Var::Var(double value) : type_(Type::kDouble) { value_.as_double = value; }

// A null pointer leaves the Var undefined.
Var::Var(const char* utf8) {
  if (utf8) {
    type_ = Type::kString;
    object_ = std::make_shared<std::string>(utf8);
  }
}

Var::Var(const std::string& utf8)
    : type_(Type::kString), object_(std::make_shared<std::string>(utf8)) {}

// A null resource leaves the Var undefined.
Var::Var(const Resource& resource) {
  if (!resource.is_null()) {
    type_ = Type::kResource;
    object_ = resource.stub_object();
  }
}

bool Var::AsBool() const { return is_bool() && value_.as_bool; }

// Ints pass through; doubles are clamped, then truncated. For example, 3e9 and +infinity give
// INT32_MAX, -2.7 gives -2 and NaN gives 0. Any other type gives 0.
int32_t Var::AsInt() const {
  if (is_int()) return value_.as_int;
  if (!is_double()) return 0;
  const double d = value_.as_double;
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);  // truncates toward zero
}

double Var::AsDouble() const {
  if (is_int()) return value_.as_int;
  if (is_double()) return value_.as_double;
  return 0.0;
}

// Returns a copy of the string; any non-string gives an empty string.
std::string Var::AsString() const {
  if (!is_string()) return std::string();
  return *std::static_pointer_cast<const std::string>(object_);
}

Resource Var::AsResource() const {
  if (!is_resource()) return Resource();
  return Resource(std::static_pointer_cast<pp_stub::ResourceObject>(object_));
}

// Doubles use %.17g, enough digits to read back the same double, and 64 bytes holds any such text.
// Dictionary keys come out in sorted order, since GetKeys walks a std::map. Nested values are
// printed recursively.
std::string Var::DebugString() const {
  char text[64];
  switch (type_) {
    case Type::kUndefined: return "undefined";
    case Type::kNull: return "null";
    case Type::kBool: return value_.as_bool ? "true" : "false";
    case Type::kInt: return std::to_string(value_.as_int);
    case Type::kDouble: std::snprintf(text, sizeof text, "%.17g", value_.as_double); return text;
    case Type::kString: return "\"" + AsString() + "\"";
    case Type::kDictionary: {
      VarDictionary dictionary(*this);
      VarArray keys = dictionary.GetKeys();
      std::string out = "{";
      for (uint32_t i = 0; i < keys.GetLength(); ++i) {
        if (i) out += ",";
        out += "\"" + keys.Get(i).AsString() + "\":" + dictionary.Get(keys.Get(i)).DebugString();
      }
      return out + "}";
    }
    case Type::kArray: {
      VarArray array(*this);
      std::string out = "[";
      for (uint32_t i = 0; i < array.GetLength(); ++i) {
        if (i) out += ",";
        out += array.Get(i).DebugString();
      }
      return out + "]";
    }
    case Type::kArrayBuffer:
      return "ArrayBuffer(" + std::to_string(VarArrayBuffer(*this).ByteLength()) + ")";
    case Type::kResource: return "Resource(" + std::to_string(AsResource().pp_resource()) + ")";
  }
  // Reached only by a type_ value outside the enum.
  return "?";
}

// Ints and doubles never compare equal to each other, because the types differ. Doubles follow
// IEEE rules, so NaN != NaN and 0.0 == -0.0. Dictionaries, arrays, buffers and resources compare
// by identity: two arrays with equal contents are unequal unless they share one node.
bool Var::operator==(const Var& other) const {
  if (type_ != other.type_) return false;
  switch (type_) {
    case Type::kUndefined:
    case Type::kNull: return true;
    case Type::kBool: return value_.as_bool == other.value_.as_bool;
    case Type::kInt: return value_.as_int == other.value_.as_int;
    case Type::kDouble: return value_.as_double == other.value_.as_double;
    case Type::kString: return AsString() == other.AsString();
    default: return object_ == other.object_;
  }
}

// --- VarDictionary ---------------------------------------------------------

namespace {

// These unchecked casts depend on the constructors, which only adopt an object_ whose type_
// matches.
std::shared_ptr<pp_stub::DictionaryNode> DictionaryOf(const std::shared_ptr<void>& object) {
  return std::static_pointer_cast<pp_stub::DictionaryNode>(object);
}

std::shared_ptr<pp_stub::ArrayNode> ArrayOf(const std::shared_ptr<void>& object) {
  return std::static_pointer_cast<pp_stub::ArrayNode>(object);
}

std::shared_ptr<pp_stub::ArrayBufferNode> BufferOf(const std::shared_ptr<void>& object) {
  return std::static_pointer_cast<pp_stub::ArrayBufferNode>(object);
}

// The platform refuses array buffers above this size.
constexpr uint32_t kMaxArrayBufferBytes = 1u << 30;

}  // namespace

VarDictionary::VarDictionary()
    : Var(Type::kDictionary, std::make_shared<pp_stub::DictionaryNode>()) {}

// A dictionary given here is shared, not copied: a Set through either object is seen through both.
VarDictionary::VarDictionary(const Var& value) : VarDictionary() {
  if (value.is_dictionary()) static_cast<Var&>(*this) = value;
}

// A non-string key, or a missing one, gives undefined.
Var VarDictionary::Get(const Var& key) const {
  if (!key.is_string()) return Var();
  auto node = DictionaryOf(object_);
  std::lock_guard<std::mutex> hold(node->lock);
  auto it = node->items.find(key.AsString());
  return it == node->items.end() ? Var() : it->second;
}

// A non-string key is refused. An existing key is overwritten.
bool VarDictionary::Set(const Var& key, const Var& value) {
  if (!key.is_string()) return false;
  auto node = DictionaryOf(object_);
  std::lock_guard<std::mutex> hold(node->lock);
  node->items[key.AsString()] = value;
  return true;
}

void VarDictionary::Delete(const Var& key) {
  if (!key.is_string()) return;
  auto node = DictionaryOf(object_);
  std::lock_guard<std::mutex> hold(node->lock);
  node->items.erase(key.AsString());
}

bool VarDictionary::HasKey(const Var& key) const {
  if (!key.is_string()) return false;
  auto node = DictionaryOf(object_);
  std::lock_guard<std::mutex> hold(node->lock);
  return node->items.count(key.AsString()) != 0;
}

// `keys` is a new, unshared array, so its Set takes only its own node's lock while this
// dictionary's lock is held.
VarArray VarDictionary::GetKeys() const {
  VarArray keys;
  auto node = DictionaryOf(object_);
  std::lock_guard<std::mutex> hold(node->lock);
  uint32_t index = 0;
  for (const auto& item : node->items) keys.Set(index++, Var(item.first));
  return keys;
}

// --- VarArray --------------------------------------------------------------

VarArray::VarArray() : Var(Type::kArray, std::make_shared<pp_stub::ArrayNode>()) {}

VarArray::VarArray(const Var& value) : VarArray() {
  if (value.is_array()) static_cast<Var&>(*this) = value;
}

// An index past the end gives undefined.
Var VarArray::Get(uint32_t index) const {
  auto node = ArrayOf(object_);
  std::lock_guard<std::mutex> hold(node->lock);
  return index < node->items.size() ? node->items[index] : Var();
}

bool VarArray::Set(uint32_t index, const Var& value) {
  auto node = ArrayOf(object_);
  std::lock_guard<std::mutex> hold(node->lock);
  // Setting past the end pads the gap with undefined: Set(5, v) on an empty array gives length 6.
  // Widening to size_t before the +1 keeps index 0xFFFFFFFF from wrapping to 0.
  if (index >= node->items.size()) node->items.resize(size_t{index} + 1);
  node->items[index] = value;
  return true;
}

uint32_t VarArray::GetLength() const {
  auto node = ArrayOf(object_);
  std::lock_guard<std::mutex> hold(node->lock);
  return static_cast<uint32_t>(node->items.size());
}

// Truncates, or pads with undefined.
bool VarArray::SetLength(uint32_t length) {
  auto node = ArrayOf(object_);
  std::lock_guard<std::mutex> hold(node->lock);
  node->items.resize(length);
  return true;
}

// --- VarArrayBuffer --------------------------------------------------------

VarArrayBuffer::VarArrayBuffer() : VarArrayBuffer(0u, false) {}

// Buffers made through this public constructor are subject to pp_stub::ArrayBufferAllowed;
// PageArrayBuffer skips that check.
VarArrayBuffer::VarArrayBuffer(uint32_t size_in_bytes) : VarArrayBuffer(size_in_bytes, true) {}

// A refused size, a refusal by ArrayBufferAllowed, or a failed allocation leaves bytes null and
// length 0. The () zero-fills the bytes. Even size 0 allocates one byte.
VarArrayBuffer::VarArrayBuffer(uint32_t size_in_bytes, bool counted)
    : Var(Type::kArrayBuffer, std::make_shared<pp_stub::ArrayBufferNode>()) {
  auto node = BufferOf(object_);
  if (size_in_bytes > kMaxArrayBufferBytes) return;
  if (counted && !pp_stub::ArrayBufferAllowed()) return;
  // One spare byte keeps Map() non-null for an empty buffer.
  node->bytes.reset(new (std::nothrow) uint8_t[size_t{size_in_bytes} + 1]());
  if (node->bytes) node->length = size_in_bytes;
}

// The default delegate allocates a one-byte buffer even when `value` replaces it.
VarArrayBuffer::VarArrayBuffer(const Var& value) : VarArrayBuffer() {
  if (value.is_array_buffer()) static_cast<Var&>(*this) = value;
}

uint32_t VarArrayBuffer::ByteLength() const { return BufferOf(object_)->length; }

// Returns null only for a buffer that was refused or whose allocation failed.
void* VarArrayBuffer::Map() { return BufferOf(object_)->bytes.get(); }

// The bytes stay where they are for the buffer's life: nothing to undo.
void VarArrayBuffer::Unmap() {}

}  // namespace pp

namespace pp_stub {

// Skips ArrayBufferAllowed, but the 1 << 30 cap still applies.
pp::VarArrayBuffer PageArrayBuffer(uint32_t size_in_bytes) {
  return pp::VarArrayBuffer(size_in_bytes, false);
}

}  // namespace pp_stub
