/*
 * Writes RIFF chunk headers and keeps a stack with one entry per open chunk. A Push chunk's entry
 * is the spot of its size field, which Pop patches; a fixed-size chunk's entry is 0, which
 * PopFixedSize checks. Each pop pads to an even length, and PadTo adds JUNK for alignment.
 */
#include "RiffStream.h"

#include "Check.h"

namespace AVI20 {
namespace Write {

bool RiffStream::IsList(FOURCC fcc) {
  return fcc == FCC("AVI ") || fcc == FCC("AVIX") || fcc == FCC("hdrl") || fcc == FCC("strl") ||
         fcc == FCC("odml") || fcc == FCC("movi");
}

void RiffStream::Push(FOURCC fcc) {
  // The size field follows the 4-byte 'RIFF', 'LIST' or chunk id.
  _ChunkSizePos.push_back(_Stream.Position() + 4);
  if (IsList(fcc)) {
    const bool riff = fcc == FCC("AVI ") || fcc == FCC("AVIX");
    const DWORD header[3] = {riff ? FCC("RIFF") : FCC("LIST"), 0, fcc};
    _Stream.WriteRecord(header);
  } else {
    const DWORD header[2] = {fcc, 0};
    _Stream.WriteRecord(header);
  }
}

void RiffStream::Pop() {
  AVI20_CHECK(!_ChunkSizePos.empty());
  const std::uint64_t sizePos = _ChunkSizePos.back();
  // Counts the bytes after the size field, list type included but not the pad byte. A list pushed
  // at 100 with 20 data bytes ends at 132, giving 132 - 4 - 104 = 24.
  const DWORD size = DWORD(_Stream.Position() - 4 - sizePos);
  {
    StreamPosRestorer restore(_Stream);
    _Stream.Seek(sizePos);
    _Stream.WriteRecord(size);
  }
  _ChunkSizePos.pop_back();
  PadToEven();
}

void RiffStream::PushFixedSize(FOURCC fcc, DWORD size) {
  _ChunkSizePos.push_back(0);
  // The report quotes the condition as written here.
  // clang-format off
  AVI20_CHECK(!IsList( fcc ));
  // clang-format on
  const DWORD header[2] = {fcc, size};
  _Stream.WriteRecord(header);
}

void RiffStream::PopFixedSize() {
  AVI20_CHECK(!_ChunkSizePos.empty());
  AVI20_CHECK(_ChunkSizePos.back() == 0);
  _ChunkSizePos.pop_back();
  PadToEven();
}

void RiffStream::PadToEven() {
  if (_Stream.Position() & 1) _Stream.WriteZeros(1);
}

void RiffStream::Write(FOURCC fcc, const WaveFormatEx& wfx) {
  PushFixedSize(fcc, DWORD(wfx._Format.cbSize) + sizeof(WAVEFORMATEX));
  wfx.WriteToStream(_Stream);
  PopFixedSize();
}

void RiffStream::WriteJUNK(int n) { WriteZeros(FCC("JUNK"), unsigned(n)); }

void RiffStream::WriteZeros(FOURCC fcc, unsigned long long n) {
  PushFixedSize(fcc, DWORD(n));
  _Stream.WriteZeros(n);
  PopFixedSize();
}

void RiffStream::PadTo(int align, int extra) {
  const std::uint64_t r = _Stream.Position() % std::uint64_t(align);
  if (r == 0) return;
  // Chooses n so that the 8 header bytes, n zeros and `extra` bytes end on a boundary. At 1000
  // with align 512, r is 488 and n is 16, ending at 1024. A negative n gains one whole align.
  std::int32_t n = std::int32_t(align - 8 - extra - std::int32_t(r));
  while (n < 0) n += align;
  WriteJUNK(n);
}

}  // namespace Write
}  // namespace AVI20
