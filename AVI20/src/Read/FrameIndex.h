#pragma once
#include <cstdint>
#include <exception>
#include <vector>

#include "AVI20/Buffer.h"
#include "AVI20/Read/ChunkHeader.h"
#include "AVI20/Read/Stream.h"
#include "AVI20/Types.h"

namespace AVI20 {
namespace Read {

// Thrown by FrameIndex when a standard index that the super index names was
// never filled (still all zero): the file's finalisation stopped before it,
// and its chunks are found by walking the file instead.
struct UnfilledIndex : std::exception {};

struct FrameInfo {
  std::uint64_t _Pos;  // file position of the chunk's data
  DWORD _ChunkSize;    // as stored: bit 31 set means not a keyframe
};

// The frame table of one stream, read once from its OpenDML super index and
// the standard indexes it names; every query is then answered from memory.
//
// Everything taken from the file is bounded before use: the super index must
// be well formed and lie inside its chunk and the file, a standard index
// must be {2, 0, 1} and hold no more entries than its chunk has room for,
// and the table never holds more frames than the file could hold chunks.
// Otherwise the constructor throws std::exception (UnfilledIndex for a
// standard index still all zero). A table that reaches past the end of the
// file (a cut file) ends at the last frame that is whole.
class FrameIndex {
 public:
  FrameIndex(Stream& stream, const ChunkHeader& indexChunk);
  // A table found otherwise (by walking a file that has no index yet).
  FrameIndex(Stream& stream, std::vector<FrameInfo> frames);
  virtual ~FrameIndex() = default;

  unsigned int NumFrames() const { return unsigned(_FrameTable.size()); }
  unsigned int FrameSize(unsigned int i) const;
  unsigned long long FrameStreamPos(unsigned int i) const;
  bool IsKeyframe(unsigned int i) const;
  unsigned long long TotalMediaBytes() const;
  unsigned int KeyframeAtOrBefore(unsigned int i) const;

  bool ReadFrameData(unsigned int i, unsigned char* dst) const;
  // Up to `len` bytes of frame i from `offset` within it; the count read.
  unsigned int ReadFrameData(unsigned int i, unsigned int offset, unsigned int len,
                             unsigned char* dst) const;
  unsigned int ReadBytes(unsigned long long offset, unsigned int len, unsigned char* dst) const;
  Buffer* ReadBuffer(unsigned int i) const;
  static void DeleteBuffer(Buffer*& buffer);

  // Media offset of frame i; the total beyond the table.
  unsigned long long MediaByteOffsetForFrame(unsigned int i) const;
  // The last frame whose media offset is <= `offset`; -1 for an empty table.
  long long FrameContainingMediaByteOffset(unsigned long long offset) const;

 private:
  void Parse();
  void CountMediaOffsets();
  // Appends the entries of the standard index that `entry` names; false
  // when the rest of the file is missing.
  bool ReadStandardIndex(const AVISUPERINDEXENTRY& entry, std::uint64_t fileSize);

  Stream& _Stream;
  ChunkHeader _IndexChunk;
  AVISUPERINDEXHEADER _SuperIndexHeader{};
  std::vector<AVISUPERINDEXENTRY> _SuperIndex;
  std::vector<FrameInfo> _FrameTable;
  std::vector<std::uint64_t> _MediaOffsets;
};

}  // namespace Read
}  // namespace AVI20
