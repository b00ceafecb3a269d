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
  _Pending.reserve(kBlockSize);
}

Stream::~Stream() { WritePending(); }

void Stream::Write(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const std::size_t toBoundary = kBlockSize - std::size_t(_Pos % kBlockSize);
    if (_Pending.empty() && size >= toBoundary) {
      // Whole blocks go straight to the stream, ending on a boundary.
      const std::size_t direct = toBoundary + (size - toBoundary) / kBlockSize * kBlockSize;
      HandOn(p, direct);
      p += direct;
      size -= direct;
      _Pos += direct;
      continue;
    }
    const std::size_t part = std::min(size, toBoundary);
    _Pending.insert(_Pending.end(), p, p + part);
    p += part;
    size -= part;
    _Pos += part;
    if (part == toBoundary) WritePending();
  }
}

void Stream::WritePending() {
  if (_Pending.empty()) return;
  HandOn(_Pending.data(), _Pending.size());
  _Pending.clear();
}

void Stream::HandOn(const char* data, std::size_t size) {
  // A stream with a buffer of its own may keep a short write there; flushed,
  // the bytes are with the operating system, where a killed process leaves
  // them.
  _Stream->write(data, std::streamsize(size));
  _Stream->flush();
  ++_HandOvers;
}

void Stream::WriteZeros(unsigned long long n) {
  while (n > 0) {
    const std::size_t part = std::size_t(std::min<unsigned long long>(n, kZeroBlock));
    Write(g_zeros, part);
    n -= part;
  }
}

void Stream::Seek(std::uint64_t pos) {
  WritePending();
  _Stream->seekp(std::streamoff(pos));
  _Pos = pos;
}

std::int64_t Stream::Size() {
  WritePending();
  StreamPosRestorer restore(*this);
  _Stream->seekp(0, std::ios::end);
  return std::int64_t(_Stream->tellp());
}

bool Stream::IsGood() const { return _Stream->good(); }

bool Stream::Flush() {
  WritePending();
  _Stream->flush();  // also what went on through Raw
  return IsGood();
}

bool Stream::ClearFailure() {
  _Pending.clear();
  _Stream->clear();
  _Stream->seekp(0, std::ios::end);
  const std::streamoff end = _Stream->tellp();
  if (!IsGood() || end < 0) return false;
  _Pos = std::uint64_t(end);
  return true;
}

std::iostream& Stream::Raw() {
  WritePending();
  return *_Stream;
}

}  // namespace Write
}  // namespace AVI20
