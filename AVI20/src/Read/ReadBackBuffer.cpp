#include "ReadBackBuffer.h"

namespace AVI20 {
namespace Read {

namespace {
// A block read where the last one ended; gaps up to kReadThrough before the
// read position are read through rather than sought past (a seek costs a
// system call, and a walk over small chunks would read the gap next anyway).
constexpr std::size_t kOnward = 32768;
constexpr std::uint64_t kReadThrough = 16384;
// A block read after a longer jump: a chunk header and a little after it.
constexpr std::size_t kAfterJump = 4096;

const std::streambuf::pos_type kFailed = std::streambuf::pos_type(std::streambuf::off_type(-1));
}  // namespace

ReadBackBuffer::ReadBackBuffer(std::streambuf* source)
    : _Source(source), _Block(kReadThrough + kOnward) {}

ReadBackBuffer::int_type ReadBackBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::uint64_t pos = Here();
  DropBlock(pos);
  const bool onward = _SourcePos >= 0 && pos >= std::uint64_t(_SourcePos) &&
                      pos - std::uint64_t(_SourcePos) <= kReadThrough;
  const std::uint64_t from = onward ? std::uint64_t(_SourcePos) : pos;
  const std::size_t length = onward ? std::size_t(pos - from) + kOnward : kAfterJump;
  // Unknown until the read has gone well (a failed one may throw).
  _SourcePos = -1;
  if (!onward && _Source->pubseekpos(pos_type(off_type(pos)), std::ios::in) == kFailed)
    return traits_type::eof();
  const std::streamsize got = _Source->sgetn(_Block.data(), std::streamsize(length));
  if (got < 0) return traits_type::eof();
  _SourcePos = std::int64_t(from) + got;
  if (std::uint64_t(got) <= pos - from) return traits_type::eof();  // the file ends before pos
  _BlockPos = from;
  setg(_Block.data(), _Block.data() + (pos - from), _Block.data() + got);
  return traits_type::to_int_type(*gptr());
}

ReadBackBuffer::pos_type ReadBackBuffer::seekoff(off_type off, std::ios::seekdir dir,
                                                 std::ios::openmode which) {
  off_type base = 0;
  if (dir == std::ios::cur) {
    base = off_type(Here());
  } else if (dir == std::ios::end) {
    _SourcePos = -1;  // moved to find the end
    base = off_type(_Source->pubseekoff(0, std::ios::end, std::ios::in));
    if (base < 0) return kFailed;
  }
  return seekpos(pos_type(base + off), which);
}

ReadBackBuffer::pos_type ReadBackBuffer::seekpos(pos_type pos, std::ios::openmode which) {
  const off_type to = off_type(pos);
  if (to < 0 || !(which & std::ios::in)) return kFailed;
  const std::uint64_t target = std::uint64_t(to);
  if (eback() && target >= _BlockPos && target - _BlockPos <= std::uint64_t(egptr() - eback()))
    setg(eback(), eback() + (target - _BlockPos), egptr());
  else DropBlock(target);
  return pos;
}

void ReadBackBuffer::DropBlock(std::uint64_t pos) {
  setg(nullptr, nullptr, nullptr);
  _BlockPos = pos;
}

}  // namespace Read
}  // namespace AVI20
