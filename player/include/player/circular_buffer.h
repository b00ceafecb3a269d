// A ring of bytes addressed by absolute, ever-growing 64-bit positions: the
// byte at position p lives at index p modulo the size. An access wraps at
// most once, so it holds no more bytes than the ring.
//
// The ring is shared between the threads that fill it and the audio thread
// that plays it; a lock of its own is held for each copy (at most the ring's
// size in bytes, a few microseconds), so no reader ever sees a half-written
// sample and no one waits longer than one copy.
#ifndef PLAYER_CIRCULAR_BUFFER_H_
#define PLAYER_CIRCULAR_BUFFER_H_

#include <stdint.h>

#include <mutex>
#include <vector>

class CircularBuffer {
 public:
  // Where an access of `count` bytes at a position falls: `first` bytes at
  // `offset`, then `second` bytes at the start of the ring.
  struct Pieces {
    int offset;
    int first;
    int second;
  };

  CircularBuffer() = default;
  // A ring of `size` zero bytes.
  explicit CircularBuffer(int size);
  CircularBuffer(const CircularBuffer&) = delete;
  CircularBuffer& operator=(const CircularBuffer&) = delete;

  int buffer_size() const;
  // Shrinks, or grows with zero bytes.
  void set_size(int size);
  // The split of an access; `count` is taken as at most the size, negative
  // as 0.
  Pieces buffer_position(uint64_t position, int count) const;

  // Copies `count` bytes (at most the size) from the ring at `position`.
  void Read(uint64_t position, void* destination, int count);
  // Copies `count` bytes (at most the size) into the ring at `position`.
  void Write(uint64_t position, const void* source, int count);
  // Every byte 0.
  void Silence();
  // `count` bytes (at most the size) at `position` 0.
  void Silence(uint64_t position, int count);

 private:
  Pieces PiecesLocked(uint64_t position, int count) const;

  mutable std::mutex lock;
  std::vector<uint8_t> bytes;
};

#endif  // PLAYER_CIRCULAR_BUFFER_H_
