#include "AVI20/Write/Stream.h"

#include <algorithm>
#include <istream>

namespace AVI20 {
namespace Write {

namespace {
// Zero runs are written from one block of this size.
constexpr std::size_t kZeroBlock = 1024;
const char g_zeros[kZeroBlock] = {};
}  // namespace

Stream::Stream(std::iostream& stream) : _Stream(&stream), _Pos(0) {
  const std::streamoff pos = stream.tellp();
  if (pos > 0) _Pos = std::uint64_t(pos);
}

void Stream::Write(const void* data, std::size_t size) {
  _Stream->write(static_cast<const char*>(data), std::streamsize(size));
  _Pos += size;
}

void Stream::WriteZeros(unsigned long long n) {
  while (n > 0) {
    const std::size_t part = std::size_t(std::min<unsigned long long>(n, kZeroBlock));
    Write(g_zeros, part);
    n -= part;
  }
}

void Stream::Seek(std::uint64_t pos) {
  _Stream->seekp(std::streamoff(pos));
  _Pos = pos;
}

std::int64_t Stream::Size() {
  StreamPosRestorer restore(*this);
  _Stream->seekp(0, std::ios::end);
  return std::int64_t(_Stream->tellp());
}

bool Stream::IsGood() const { return _Stream->good(); }

bool Stream::Flush() {
  _Stream->flush();
  return IsGood();
}

}  // namespace Write
}  // namespace AVI20
