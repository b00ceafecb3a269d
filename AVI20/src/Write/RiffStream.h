#pragma once
#include <cstdint>
#include <vector>

#include "AVI20/Types.h"
#include "AVI20/WaveFormatEx.h"
#include "AVI20/Write/Stream.h"

namespace AVI20 {
namespace Write {

// Writes nested RIFF chunks at the stream's write position. A chunk opened
// with Push gets its size patched by Pop; one opened with PushFixedSize has
// its size written up front. A RiffStream can be made over a stream in the
// middle of a file: it closes only what it opened.
class RiffStream {
 public:
  explicit RiffStream(Stream& stream) : _Stream(stream) {}

  // 'AVI ' and 'AVIX' open a RIFF, 'hdrl', 'strl', 'odml' and 'movi' a LIST,
  // anything else a plain chunk.
  void Push(FOURCC fcc);
  void Pop();
  void PushFixedSize(FOURCC fcc, DWORD size);
  void PopFixedSize();

  // Complete chunks.
  void Write(FOURCC fcc, const WaveFormatEx& wfx);
  void WriteJUNK(int n);
  void WriteZeros(FOURCC fcc, unsigned long long n);
  void WriteZeros(unsigned long long n) { _Stream.WriteZeros(n); }

  // A 'JUNK' chunk after which the next `extra` bytes end on a multiple of
  // `align`; nothing when the position already is such a multiple.
  void PadTo(int align, int extra);

  int Depth() const { return int(_ChunkSizePos.size()); }
  static bool IsList(FOURCC fcc);

 private:
  void PadToEven();

  Stream& _Stream;
  // Per open chunk: the position of its size field, 0 for a fixed size.
  std::vector<std::uint64_t> _ChunkSizePos;
};

}  // namespace Write
}  // namespace AVI20
