// An array buffer value: a block of bytes shared by every copy.
#ifndef PPAPI_CPP_VAR_ARRAY_BUFFER_H_
#define PPAPI_CPP_VAR_ARRAY_BUFFER_H_

#include <stdint.h>

#include "ppapi/cpp/var.h"

namespace pp {
class VarArrayBuffer;
}

namespace pp_stub {
// An array buffer made by the page or the browser; see pp_stub/browser.h.
pp::VarArrayBuffer PageArrayBuffer(uint32_t size_in_bytes);
}  // namespace pp_stub

namespace pp {

class VarArrayBuffer : public Var {
 public:
  VarArrayBuffer();  // an empty array buffer
  // A zero-filled buffer. When the memory cannot be had (the size exceeds
  // the platform limit, 1 GiB here, or the browser's failArrayBufferAfter
  // switch refuses it) the buffer has length 0 and Map() returns null.
  explicit VarArrayBuffer(uint32_t size_in_bytes);
  // Shares the buffer when the value is one; otherwise an empty buffer.
  explicit VarArrayBuffer(const Var& value);

  uint32_t ByteLength() const;
  // The bytes. Repeated calls return the same pointer, valid while any copy
  // of this buffer lives. Null only for a buffer that could not be allocated.
  void* Map();
  void Unmap();

 private:
  friend VarArrayBuffer pp_stub::PageArrayBuffer(uint32_t size_in_bytes);
  // `counted`: whether the browser's refusal switch applies.
  VarArrayBuffer(uint32_t size_in_bytes, bool counted);
};

}  // namespace pp

#endif  // PPAPI_CPP_VAR_ARRAY_BUFFER_H_
