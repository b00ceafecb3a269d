#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>

namespace AVI20 {
namespace Write {
class Stream;
}
namespace Read {

class ReadBackBuffer;

// The reader's input: a non-owning wrapper over a stream opened in binary
// mode, with the file size cached once it was asked for.
//
// The read position is kept here as well, so asking for it, seeking to where
// the stream already is and short forward skips cost no system call and keep
// the stream's buffer: a walk over chunk headers then reads the file almost
// sequentially. While a Stream is in use, read its stream only through it.
class Stream {
 public:
  explicit Stream(std::istream& stream);
  // Reads the writer's stream, once its pending bytes went to it (the
  // finaliser reads its own file back), through a buffer of its own: the
  // writer's stream may have none (see Write::Stream). Read the file back
  // before writing it again: what was read stays as it was read, and the
  // buffer counts on finding the writer's stream where it left it.
  explicit Stream(Write::Stream& stream);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // File size, found once by seeking to the end (the read position is kept);
  // -1 when it cannot be found.
  std::int64_t Size();

  // Reads `size` bytes at the read position; true when all of them came.
  bool Read(void* dst, std::size_t size);
  template <typename Record>
  bool ReadRecord(Record& r) {
    return Read(&r, sizeof r);
  }
  // Reads `size` bytes and leaves the read position where it was.
  bool Peek(void* dst, std::size_t size);

  // Positions beyond what a stream can address fail the stream.
  void Seek(std::uint64_t pos);
  // The read position, -1 once the stream has failed.
  std::int64_t Position() const;

  bool IsGood() const;
  void Clear();

  std::istream& Raw() const { return *_Stream; }

 private:
  // Reads the writer's stream; null over an istream.
  std::unique_ptr<ReadBackBuffer> _ReadBack;
  std::istream* _Stream;
  std::int64_t _CachedSize = -1;
  // The stream's read position, -1 when it must be asked for.
  mutable std::int64_t _Pos = -1;
};

// Seeks the read position back to where it was made (when it was known).
class StreamPosRestorer {
 public:
  explicit StreamPosRestorer(Stream& s) : _Stream(s), _Pos(s.Position()) {}
  ~StreamPosRestorer() {
    if (_Pos >= 0) _Stream.Seek(std::uint64_t(_Pos));
  }
  StreamPosRestorer(const StreamPosRestorer&) = delete;
  StreamPosRestorer& operator=(const StreamPosRestorer&) = delete;

 private:
  Stream& _Stream;
  std::int64_t _Pos;
};

}  // namespace Read
}  // namespace AVI20
