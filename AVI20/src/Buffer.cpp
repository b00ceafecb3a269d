/*
 * Allocates and frees the buffer's heap block without throwing.
 */
#include "AVI20/Buffer.h"

#include <new>

namespace AVI20 {

bool Buffer::Alloc(unsigned int size) {
  Clear();
  // Size 0 still allocates one byte, so success never yields null.
  _Data = new (std::nothrow) unsigned char[size ? size : 1];
  if (!_Data) return false;
  _Size = size;
  return true;
}

void Buffer::Clear() {
  delete[] _Data;
  _Data = nullptr;
  _Size = 0;
}

}  // namespace AVI20
