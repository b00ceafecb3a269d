#include "AVI20/Read/Stream.h"

#include <istream>
#include <limits>

#include "AVI20/Write/Stream.h"

namespace AVI20 {
namespace Read {

Stream::Stream(std::istream& stream) : _Stream(&stream) {}

Stream::Stream(Write::Stream& stream) : _Stream(&stream.Raw()) {}

std::int64_t Stream::Size() {
  if (_CachedSize >= 0) return _CachedSize;
  StreamPosRestorer restore(*this);
  _Stream->seekg(0, std::ios::end);
  const std::int64_t size = _Stream->tellg();
  if (size >= 0) _CachedSize = size;
  return size;
}

bool Stream::Read(void* dst, std::size_t size) {
  _Stream->read(static_cast<char*>(dst), std::streamsize(size));
  return std::size_t(_Stream->gcount()) == size && !_Stream->fail();
}

void Stream::Seek(std::uint64_t pos) {
  if (pos > std::uint64_t(std::numeric_limits<std::streamoff>::max())) {
    _Stream->setstate(std::ios::failbit);
    return;
  }
  _Stream->seekg(std::streamoff(pos));
}

std::int64_t Stream::Position() const { return std::int64_t(_Stream->tellg()); }

bool Stream::IsGood() const { return _Stream->good(); }

void Stream::Clear() { _Stream->clear(); }

}  // namespace Read
}  // namespace AVI20
