/*
 * Builds one stream's frame table and a running media-byte offset for every frame. The table comes
 * either from the OpenDML super index and each standard index it names, or from a table handed in.
 * Every query indexes these two vectors and answers 0 or false past the table. The reads seek the
 * shared Stream to a frame's file position. ReadBytes treats the frames as one run of media bytes:
 * it finds the first frame by binary search over the offsets and reads on across frame ends.
 */
#include "FrameIndex.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

namespace AVI20 {
namespace Read {

namespace {

// Stored sizes carry the non-keyframe flag; masking it gives the byte count.
constexpr DWORD kSizeMask = ~kNonKeyframeBit;
// The smallest chunk (its header) a frame of the table stands for.
constexpr std::uint64_t kMinChunkBytes = 8;

// Each failed structural check throws this plain std::exception; only a standard index still all
// zero throws UnfilledIndex instead.
[[noreturn]] void Unusable() { throw std::exception(); }

}  // namespace

FrameIndex::FrameIndex(Stream& stream, const ChunkHeader& indexChunk)
    : _Stream(stream), _IndexChunk(indexChunk) {
  Parse();
  CountMediaOffsets();
}

FrameIndex::FrameIndex(Stream& stream, std::vector<FrameInfo> frames)
    : _Stream(stream), _FrameTable(std::move(frames)) {
  CountMediaOffsets();
}

// The file's size bounds every count and position read below, so a negative (unknown) size makes
// the index unusable.
void FrameIndex::Parse() {
  _Stream.Clear();
  _Stream.Seek(0);
  const std::int64_t size = _Stream.Size();
  if (size < 0) Unusable();
  const std::uint64_t fileSize = std::uint64_t(size);

  const std::uint64_t headerPos = _IndexChunk.DataPos();
  _Stream.Seek(headerPos);
  if (!_Stream.ReadRecord(_SuperIndexHeader)) Unusable();
  const AVISUPERINDEXHEADER& h = _SuperIndexHeader;
  if (h.wLongsPerEntry != 4 || h.bIndexType != 0 || h.bIndexSubType != 0) Unusable();
  // The entries in use must end inside both the chunk's stored size and the file, or none of them
  // is read.
  const std::uint64_t entriesEnd =
      headerPos + sizeof h + std::uint64_t(h.nEntriesInUse) * sizeof(AVISUPERINDEXENTRY);
  if (entriesEnd > headerPos + _IndexChunk._ChunkSize || entriesEnd > fileSize) Unusable();

  _SuperIndex.resize(h.nEntriesInUse);
  if (!_SuperIndex.empty() &&
      !_Stream.Read(_SuperIndex.data(), _SuperIndex.size() * sizeof(AVISUPERINDEXENTRY)))
    Unusable();

  // A standard index that finds the file cut or missing ends the loop; the frames gathered so far
  // are kept.
  for (const AVISUPERINDEXENTRY& entry : _SuperIndex)
    if (!ReadStandardIndex(entry, fileSize)) break;
}

// Each offset adds the previous frame's masked size: sizes 100, 0, 50 give offsets 0, 100, 100 and
// a total of 150. The offsets never decrease, which the binary search in
// FrameContainingMediaByteOffset needs.
void FrameIndex::CountMediaOffsets() {
  _MediaOffsets.reserve(_FrameTable.size());
  std::uint64_t offset = 0;
  for (const FrameInfo& f : _FrameTable) {
    _MediaOffsets.push_back(offset);
    offset += f._ChunkSize & kSizeMask;
  }
}

bool FrameIndex::ReadStandardIndex(const AVISUPERINDEXENTRY& entry, std::uint64_t fileSize) {
  AVISTDINDEXHEADER h{};
  // qwOffset names the index chunk's header, so its data starts 8 bytes later; checking qwOffset
  // against the file size first keeps the subtraction from wrapping.
  if (entry.qwOffset > fileSize || fileSize - entry.qwOffset < 8 + sizeof h) return false;
  const std::uint64_t headerPos = entry.qwOffset + 8;
  _Stream.Seek(headerPos);
  if (!_Stream.ReadRecord(h)) return false;
  const AVISTDINDEXHEADER unfilled{};
  // An all-zero header is an index that was never written; Reader catches this and walks the file
  // instead.
  if (std::memcmp(&h, &unfilled, sizeof h) == 0) throw UnfilledIndex();
  if (h.wLongsPerEntry != 2 || h.bIndexSubType != 0 || h.bIndexType != 1) Unusable();

  const std::int32_t inUse = std::int32_t(h.nEntriesInUse);
  if (inUse <= 0) return true;
  // With 8-byte entries, a chunk whose dwSize is 112 has room for (112 - 32) / 8 = 10 entries.
  const std::uint64_t room =
      entry.dwSize < 32 ? 0 : (entry.dwSize - 32) / sizeof(AVISTDINDEX_ENTRY);
  if (std::uint64_t(inUse) > room) Unusable();
  // A cut file keeps the entries it still holds.
  const std::uint64_t available = (fileSize - headerPos - sizeof h) / sizeof(AVISTDINDEX_ENTRY);
  const std::size_t count = std::size_t(std::min<std::uint64_t>(std::uint64_t(inUse), available));
  // Each chunk takes at least its 8-byte header, so an 8000-byte file caps the table at 1000
  // frames whatever the counts claim.
  if (_FrameTable.size() + count > fileSize / kMinChunkBytes) Unusable();
  if (h.qwBaseOffset > fileSize) return false;
  std::vector<AVISTDINDEX_ENTRY> entries(count);
  if (count && !_Stream.Read(entries.data(), count * sizeof(AVISTDINDEX_ENTRY))) return false;

  // The first frame that reaches past the file ends the table there, and the whole frames before
  // it are kept.
  for (const AVISTDINDEX_ENTRY& e : entries) {
    const std::uint64_t pos = h.qwBaseOffset + e.dwOffset;
    if (pos + (e.dwSize & kSizeMask) > fileSize) return false;
    _FrameTable.push_back({pos, e.dwSize});
  }
  // Fewer entries than are in use means the file was cut, so Parse stops after this index.
  return count == std::size_t(inUse);
}

unsigned int FrameIndex::FrameSize(unsigned int i) const {
  return i < NumFrames() ? _FrameTable[i]._ChunkSize & kSizeMask : 0;
}

unsigned long long FrameIndex::FrameStreamPos(unsigned int i) const {
  return i < NumFrames() ? _FrameTable[i]._Pos : 0;
}

bool FrameIndex::IsKeyframe(unsigned int i) const {
  return i < NumFrames() && !(_FrameTable[i]._ChunkSize & kNonKeyframeBit);
}

unsigned long long FrameIndex::TotalMediaBytes() const {
  return _FrameTable.empty() ? 0 : _MediaOffsets.back() + FrameSize(NumFrames() - 1);
}

// Scans back from i, or from the last frame when i is past the table, and stops at 1. With
// keyframes at 0 and 5, i = 7 gives 5 and i = 4 gives 0. Frame 0 is the fallback whether or not it
// is marked.
unsigned int FrameIndex::KeyframeAtOrBefore(unsigned int i) const {
  if (_FrameTable.empty()) return 0;
  for (unsigned int k = std::min(i, NumFrames() - 1); k >= 1; --k)
    if (IsKeyframe(k)) return k;
  return 0;
}

bool FrameIndex::ReadFrameData(unsigned int i, unsigned char* dst) const {
  if (i >= NumFrames()) return false;
  _Stream.Seek(_FrameTable[i]._Pos);
  const unsigned int size = FrameSize(i);
  if (size) _Stream.Read(dst, size);
  return _Stream.IsGood();
}

unsigned int FrameIndex::ReadFrameData(unsigned int i, unsigned int offset, unsigned int len,
                                       unsigned char* dst) const {
  const unsigned int size = FrameSize(i);
  // FrameSize is 0 past the table, so the offset test rejects that case too. With size 100, offset
  // 90 and len 50, the read returns 10 bytes.
  if (i >= NumFrames() || offset >= size) return 0;
  const unsigned int n = std::min(len, size - offset);
  _Stream.Seek(_FrameTable[i]._Pos + offset);
  return _Stream.Read(dst, n) ? n : 0;
}

unsigned int FrameIndex::ReadBytes(unsigned long long offset, unsigned int len,
                                   unsigned char* dst) const {
  if (_FrameTable.empty() || len == 0) return 0;
  // The offsets start at 0, so a non-empty table never gives -1 here. Sizes 100, 50 with offset
  // 120 and len 40: frame 1, 20 bytes in, reads 30 bytes, then with no frame 2 returns 30.
  const long long first = FrameContainingMediaByteOffset(offset);
  unsigned int frame = unsigned(first);
  unsigned long long within = offset - _MediaOffsets[frame];
  unsigned int done = 0;
  while (done < len && frame < NumFrames()) {
    if (FrameSize(frame) == 0) {  // nothing to read in an empty chunk
      ++frame;
      continue;
    }
    // `within` is below the frame's size, else the read gives 0 and ends.
    const unsigned int got = ReadFrameData(
        frame, unsigned(std::min<unsigned long long>(within, 0xffffffffu)), len - done, dst + done);
    if (got == 0) break;
    done += got;
    ++frame;
    within = 0;
  }
  return done;
}

// The caller owns the result and frees it with DeleteBuffer; a size mismatch or a failed read
// frees it here and returns null.
Buffer* FrameIndex::ReadBuffer(unsigned int i) const {
  if (i >= NumFrames()) return nullptr;
  Buffer* buffer = new Buffer(FrameSize(i));
  if (buffer->Size() != FrameSize(i) || !ReadFrameData(i, buffer->Data())) DeleteBuffer(buffer);
  return buffer;
}

void FrameIndex::DeleteBuffer(Buffer*& buffer) {
  delete buffer;
  buffer = nullptr;
}

unsigned long long FrameIndex::MediaByteOffsetForFrame(unsigned int i) const {
  return i < NumFrames() ? _MediaOffsets[i] : TotalMediaBytes();
}

// Offsets 0, 100, 100 (frame 1 empty) with offset 100: upper_bound points past all three, so the
// answer is 2, the frame that really holds byte 100.
long long FrameIndex::FrameContainingMediaByteOffset(unsigned long long offset) const {
  if (_MediaOffsets.empty()) return -1;
  const auto after = std::upper_bound(_MediaOffsets.begin(), _MediaOffsets.end(), offset);
  return (after - _MediaOffsets.begin()) - 1;
}

}  // namespace Read
}  // namespace AVI20
