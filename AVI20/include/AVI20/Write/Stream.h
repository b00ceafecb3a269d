#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace AVI20 {
namespace Write {

// The writer's output: a non-owning wrapper over a stream opened for reading
// and writing in binary mode (the finaliser reads the file back through it).
//
// Bytes are gathered into blocks that end on multiples of kBlockSize in the
// file before they go to the stream, so a capture of many small chunks
// reaches the store in few large, aligned writes. A seek, Flush, Size, Raw or
// destruction hands the pending bytes on first; a failure of the stream
// shows in IsGood once the failing bytes reached it. After a part block was
// handed on, the next block still ends on the next multiple of kBlockSize.
// Bytes handed on are flushed out of the stream's own buffer, so they are
// with the operating system, not only with the stream.
//
// Where the store may refuse writes, give it a stream without a buffer (a
// file stream whose buffer was turned off before it was opened): a buffered
// file stream keeps a short write it could not hand on, retries it at every
// later seek and fails that too, and the file can then not be completed
// (ClearFailure). Blocks are gathered here, so such a buffer saves nothing;
// the finaliser reads the file back through a buffer of its own.
//
// The write position is kept here, so it stays meaningful after the stream
// has failed and costs no system call to ask for; every seek goes to the
// stream, so reads through the same stream may move its position freely.
class Stream {
 public:
  static constexpr std::size_t kBlockSize = 256 * 1024;

  explicit Stream(std::iostream& stream);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  void Write(const void* data, std::size_t size);
  template <typename Record>
  void WriteRecord(const Record& r) {
    Write(&r, sizeof r);
  }
  void WriteZeros(unsigned long long n);

  std::uint64_t Position() const { return _Pos; }
  void Seek(std::uint64_t pos);
  // The size found by seeking to the end; the write position is kept.
  std::int64_t Size();

  // No write, seek or flush has failed so far.
  bool IsGood() const;
  // Bytes wait to be handed on.
  bool HasPending() const { return !_Pending.empty(); }
  // How many times bytes went to the stream so far (a full block, or the
  // pending bytes at a seek, Flush, Size or Raw): a change tells that
  // everything written before it has been handed on, out of the stream's
  // own buffer.
  std::uint64_t HandOvers() const { return _HandOvers; }
  // Hands every pending byte to the file; false when that fails.
  bool Flush();
  // After a failure (a full store: from some byte on every write fails),
  // lets the file be completed in place: the bytes not yet handed on are
  // dropped, as they lay past the failing byte, the error state is cleared
  // and the write position goes to the file's end. False when the stream
  // cannot be positioned again.
  bool ClearFailure();

  // The stream, with every pending byte handed to it.
  std::iostream& Raw();

 private:
  void WritePending();
  // Writes to the stream and flushes it.
  void HandOn(const char* data, std::size_t size);

  std::iostream* _Stream;
  std::uint64_t _Pos;
  std::vector<char> _Pending;  // the bytes just before _Pos
  std::uint64_t _HandOvers = 0;
};

// Seeks the write position back to where it was made.
class StreamPosRestorer {
 public:
  explicit StreamPosRestorer(Stream& s) : _Stream(s), _Pos(s.Position()) {}
  ~StreamPosRestorer() { _Stream.Seek(_Pos); }
  StreamPosRestorer(const StreamPosRestorer&) = delete;
  StreamPosRestorer& operator=(const StreamPosRestorer&) = delete;

 private:
  Stream& _Stream;
  std::uint64_t _Pos;
};

}  // namespace Write
}  // namespace AVI20
