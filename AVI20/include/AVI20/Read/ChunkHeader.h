#pragma once
#include <cstdint>
#include <string>

#include "AVI20/Types.h"

namespace AVI20 {
namespace Read {

class Stream;

// One chunk header as parsed. For a 'RIFF' or 'LIST' chunk `_Fcc` is the form
// or list type that follows the size. The all-zero value means "no chunk".
struct ChunkHeader {
  FOURCC _Fcc = 0;
  DWORD _ChunkSize = 0;  // as stored; for a list: its type plus contents
  bool _IsList = false;
  std::uint64_t _Pos = 0;  // position of the chunk's id

  // Parses the header at the read position and leaves the stream after it.
  // Read failures are not tested here; callers test the stream.
  static ChunkHeader Read(Stream& stream);
  static ChunkHeader Invalid() { return ChunkHeader(); }

  bool IsInvalid() const { return _Fcc == 0 && _ChunkSize == 0 && !_IsList && _Pos == 0; }
  std::string Name() const;
  // Position of the first byte after the stored size: the list type or data.
  std::uint64_t DataPos() const { return _Pos + 8; }
};

}  // namespace Read
}  // namespace AVI20
