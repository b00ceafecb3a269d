#include "AVI20/Read/Stream.h"

#include <istream>
#include <limits>

#include "AVI20/Write/Stream.h"
#include "ReadBackBuffer.h"

namespace AVI20 {
namespace Read {

namespace {
// Forward skips up to this size read through the stream's buffer instead of
// seeking, which would drop the buffer and cost a refill anyway.
constexpr std::uint64_t kSkipLimit = 16384;
}  // namespace

Stream::Stream(std::istream& stream) : _Stream(&stream) {}

// The writer's pending bytes are flushed by Raw.
Stream::Stream(Write::Stream& stream)
    : _ReadBack(std::make_unique<ReadBackBuffer>(stream.Raw().rdbuf())),
      _Stream(&_ReadBack->In()) {}

Stream::~Stream() = default;

std::int64_t Stream::Size() {
  if (_CachedSize >= 0) return _CachedSize;
  StreamPosRestorer restore(*this);
  _Stream->seekg(0, std::ios::end);
  _Pos = -1;
  const std::int64_t size = _Stream->tellg();
  if (size >= 0) _CachedSize = size;
  return size;
}

bool Stream::Read(void* dst, std::size_t size) {
  _Stream->read(static_cast<char*>(dst), std::streamsize(size));
  const bool whole = std::size_t(_Stream->gcount()) == size && !_Stream->fail();
  if (!whole) _Pos = -1;
  else if (_Pos >= 0) _Pos += std::int64_t(size);
  return whole;
}

bool Stream::Peek(void* dst, std::size_t size) {
  const std::int64_t pos = Position();
  if (pos < 0 || !Read(dst, size)) return false;
  // Step back inside the stream's buffer when the bytes are still there.
  std::size_t back = 0;
  while (back < size && _Stream->rdbuf()->sungetc() != std::istream::traits_type::eof()) ++back;
  if (back == size) _Pos = pos;
  else Seek(std::uint64_t(pos));
  return true;
}

void Stream::Seek(std::uint64_t pos) {
  if (pos > std::uint64_t(std::numeric_limits<std::streamoff>::max())) {
    _Stream->setstate(std::ios::failbit);
    _Pos = -1;
    return;
  }
  const std::int64_t from = _Stream->fail() ? -1 : _Pos;
  if (from >= 0 && pos == std::uint64_t(from)) return;
  // The read-back's own buffer seeks without reading.
  if (from >= 0 && !_ReadBack && pos > std::uint64_t(from) &&
      pos - std::uint64_t(from) <= kSkipLimit) {
    _Stream->ignore(std::streamsize(pos - std::uint64_t(from)));
    // Short of the target, the stream is at its end: where a seek past the
    // end would leave it, no read can succeed.
    _Pos = _Stream->eof() ? -1 : std::int64_t(pos);
    return;
  }
  _Stream->seekg(std::streamoff(pos));
  _Pos = _Stream->fail() ? -1 : std::int64_t(pos);
}

std::int64_t Stream::Position() const {
  if (_Stream->fail()) return -1;
  if (_Pos < 0) _Pos = std::int64_t(_Stream->tellg());
  return _Pos;
}

bool Stream::IsGood() const { return _Stream->good(); }

void Stream::Clear() {
  _Stream->clear();
  _Pos = -1;
}

}  // namespace Read
}  // namespace AVI20
