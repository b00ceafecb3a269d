/*
 * A fixed ring of bytes addressed by an ever-growing 64-bit position: each position maps to
 * position modulo the size, so an access that crosses the ring's end splits into two pieces, the
 * ring's tail and then its head. Every operation takes the one mutex, so reads, writes and
 * silencing from different threads never interleave within a call.
 */
#include "player/circular_buffer.h"

#include <algorithm>
#include <cstring>

CircularBuffer::CircularBuffer(int size) { set_size(size); }

int CircularBuffer::buffer_size() const {
  std::lock_guard<std::mutex> hold(lock);
  return static_cast<int>(bytes.size());
}

void CircularBuffer::set_size(int size) {
  std::lock_guard<std::mutex> hold(lock);
  bytes.resize(static_cast<size_t>(std::max(size, 0)), 0);
}

CircularBuffer::Pieces CircularBuffer::buffer_position(uint64_t position, int count) const {
  std::lock_guard<std::mutex> hold(lock);
  return PiecesLocked(position, count);
}

// With size 8, position 13 and count 5 give offset 5, first 3, second 2. Count is clamped to
// 0..size, so an over-long access wraps at most once; an empty ring yields no pieces.
CircularBuffer::Pieces CircularBuffer::PiecesLocked(uint64_t position, int count) const {
  const int size = static_cast<int>(bytes.size());
  if (size == 0) return Pieces{0, 0, 0};
  count = std::clamp(count, 0, size);
  const int offset = static_cast<int>(position % static_cast<uint64_t>(size));
  const int first = std::min(count, size - offset);
  return Pieces{offset, first, count - first};
}

void CircularBuffer::Read(uint64_t position, void* destination, int count) {
  std::lock_guard<std::mutex> hold(lock);
  const Pieces pieces = PiecesLocked(position, count);
  auto* out = static_cast<uint8_t*>(destination);
  std::memcpy(out, bytes.data() + pieces.offset, static_cast<size_t>(pieces.first));
  std::memcpy(out + pieces.first, bytes.data(), static_cast<size_t>(pieces.second));
}

void CircularBuffer::Write(uint64_t position, const void* source, int count) {
  std::lock_guard<std::mutex> hold(lock);
  const Pieces pieces = PiecesLocked(position, count);
  const auto* in = static_cast<const uint8_t*>(source);
  std::memcpy(bytes.data() + pieces.offset, in, static_cast<size_t>(pieces.first));
  std::memcpy(bytes.data(), in + pieces.first, static_cast<size_t>(pieces.second));
}

void CircularBuffer::Silence() {
  std::lock_guard<std::mutex> hold(lock);
  std::fill(bytes.begin(), bytes.end(), uint8_t{0});
}

void CircularBuffer::Silence(uint64_t position, int count) {
  std::lock_guard<std::mutex> hold(lock);
  const Pieces pieces = PiecesLocked(position, count);
  std::fill_n(bytes.begin() + pieces.offset, pieces.first, uint8_t{0});
  std::fill_n(bytes.begin(), pieces.second, uint8_t{0});
}
