#pragma once

namespace AVI20 {

// Heap memory for one chunk's data, handed out by the stream readers.
class Buffer {
 public:
  Buffer() = default;
  // Contents undefined; an allocation that fails leaves the buffer empty.
  explicit Buffer(unsigned int size) { Alloc(size); }
  ~Buffer() { Clear(); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // Frees the old block and allocates `size` bytes; false (and empty) when
  // the memory cannot be had.
  bool Alloc(unsigned int size);
  void Clear();

  unsigned char* Data() const { return _Data; }
  unsigned int Size() const { return _Size; }

 private:
  unsigned char* _Data = nullptr;
  unsigned int _Size = 0;
};

}  // namespace AVI20
