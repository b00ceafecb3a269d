#include "FillOutAVIIndex.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "../Read/FillAVIIndexInfo.h"
#include "AVI20/Read/Stream.h"

namespace AVI20 {
namespace Write {

namespace {

using Read::AVIStreamInfo;
using Read::ChunkHeader;
using Read::FillAVIIndexInfo;
using Read::Index;

template <typename Value>
void WriteAt(Stream& stream, std::uint64_t pos, const Value& value) {
  stream.Seek(pos);
  stream.WriteRecord(value);
}

template <typename Entry>
void WriteEntries(Stream& stream, const std::vector<Entry>& entries) {
  if (!entries.empty()) stream.Write(entries.data(), entries.size() * sizeof(Entry));
}

// An index at `pos`: its entries, then its header, so that until the header
// is there the index reads as the zeroed placeholder it was.
template <typename Header, typename Entry>
void WriteIndexAt(Stream& stream, std::uint64_t pos, const Header& header,
                  const std::vector<Entry>& entries) {
  stream.Seek(pos + sizeof header);
  WriteEntries(stream, entries);
  WriteAt(stream, pos, header);
}

// What a finished file needs that the walk may not have found.
bool IsCaptureLayout(const FillAVIIndexInfo& info) {
  if (info._Riffs.empty() || info._Movis.empty() || info._Avih.IsInvalid() ||
      info._Dmlh.IsInvalid())
    return false;
  // The walk reached the file's end (or a torn last chunk), so no read
  // failed on the way.
  const ChunkHeader& last = info._Riffs.back();
  if (last._Pos + 8 + last._ChunkSize != info._WholeEnd) return false;
  for (const AVIStreamInfo& s : info._Streams)
    if ((!s.IsVideo() && !s.IsAudio()) || s._StrhChunk.IsInvalid() ||
        s._Info._IndexChunk.IsInvalid() ||
        s._Info._IndexChunk._ChunkSize < sizeof(AVISUPERINDEXHEADER))
      return false;
  return true;
}

void FillMainHeader(Stream& stream, const FillAVIIndexInfo& info) {
  const std::uint64_t avih = info._Avih.DataPos();
  const int video = info.FirstVideoStream();
  DWORD microSecPerFrame = 0, width = 0, height = 0;
  if (video >= 0) {
    const AVIStreamInfo& v = info._Streams[std::size_t(video)];
    const AVISTREAMHEADER& strh = v._Info._StreamHeader;
    const DWORD framesPerSecond = strh.dwScale ? strh.dwRate / strh.dwScale : 0;
    if (framesPerSecond) microSecPerFrame = DWORD(1000000 / std::int32_t(framesPerSecond));
    width = DWORD(v._Info._BitmapInfo.biWidth);
    height = DWORD(v._Info._BitmapInfo.biHeight);
    WriteAt(stream, avih + offsetof(AVIMAINHEADER, dwTotalFrames),
            DWORD(info.CalcStreamLength(video, true)));
    if (!v._Indexes.empty() && !v._Indexes[0]._Entries.empty())
      WriteAt(stream, avih + offsetof(AVIMAINHEADER, dwSuggestedBufferSize),
              DWORD((v._Indexes[0]._Entries[0].dwSize & ~kNonKeyframeBit) + 8));
  }
  WriteAt(stream, avih + offsetof(AVIMAINHEADER, dwMicroSecPerFrame), microSecPerFrame);
  WriteAt(stream, avih + offsetof(AVIMAINHEADER, dwStreams), DWORD(info._Streams.size()));
  WriteAt(stream, avih + offsetof(AVIMAINHEADER, dwWidth), width);
  WriteAt(stream, avih + offsetof(AVIMAINHEADER, dwHeight), height);
}

void FillStreamHeaders(Stream& stream, const FillAVIIndexInfo& info) {
  for (const AVIStreamInfo& s : info._Streams)
    WriteAt(stream, s._StrhChunk.DataPos() + offsetof(AVISTREAMHEADER, dwLength),
            DWORD(info.CalcStreamLength(s._StreamIndex, false)));
  for (const AVIStreamInfo& s : info._Streams)
    WriteAt(stream, s._StrhChunk.DataPos() + offsetof(AVISTREAMHEADER, dwSuggestedBufferSize),
            DWORD(s.largestFrameSize() + 8));
  const int video = info.FirstVideoStream();
  WriteAt(stream, info._Dmlh.DataPos(),
          DWORD(video >= 0 ? info.CalcStreamLength(video, false) : 0));
}

// Entries a super index has room for (its chunk is at least a header long).
std::size_t SuperIndexRoom(const AVIStreamInfo& s) {
  return (s._Info._IndexChunk._ChunkSize - sizeof(AVISUPERINDEXHEADER)) /
         sizeof(AVISUPERINDEXENTRY);
}

std::size_t StandardIndexRoom(const Index& index) {
  const DWORD size = index._Chunk._ChunkSize;
  return size < sizeof(AVISTDINDEXHEADER)
             ? 0
             : (size - sizeof(AVISTDINDEXHEADER)) / sizeof(AVISTDINDEX_ENTRY);
}

// What the completed file lists for a stream: the standard indexes its super
// index has room for, each with the entries its own chunk has room for.
StreamContents Listed(const AVIStreamInfo& s) {
  StreamContents listed;
  const std::size_t indexes = std::min(s._Indexes.size(), SuperIndexRoom(s));
  for (std::size_t k = 0; k < indexes; ++k) {
    const Index& index = s._Indexes[k];
    const std::size_t entries = std::min(index._Entries.size(), StandardIndexRoom(index));
    listed._Chunks += entries;
    for (std::size_t e = 0; e < entries; ++e)
      listed._DataBytes += index._Entries[e].dwSize & ~kNonKeyframeBit;
  }
  return listed;
}

// Returns false when the stream has more standard indexes than room.
bool FillSuperIndex(Stream& stream, const AVIStreamInfo& s) {
  const ChunkHeader& indx = s._Info._IndexChunk;
  const std::size_t capacity = SuperIndexRoom(s);
  const WORD blockAlign = s._Info._WaveFormat._Format.nBlockAlign;
  std::vector<AVISUPERINDEXENTRY> entries;
  for (const Index& index : s._Indexes) {
    if (entries.size() == capacity) break;
    DWORD duration = DWORD(index._Entries.size());
    if (s.IsAudio()) duration = blockAlign ? DWORD(index.DataBytes() / blockAlign) : 0;
    entries.push_back({index._Chunk._Pos, index._Chunk._ChunkSize + 8, duration});
  }
  AVISUPERINDEXHEADER header{};
  header.wLongsPerEntry = 4;
  header.nEntriesInUse = DWORD(entries.size());
  header.dwChunkId = s.frameFCC(true);
  WriteIndexAt(stream, indx.DataPos(), header, entries);
  return entries.size() == s._Indexes.size();
}

// Returns false when an index got more chunks than room.
bool FillStandardIndexes(Stream& stream, const AVIStreamInfo& s) {
  bool fits = true;
  for (const Index& index : s._Indexes) {
    const std::size_t room = StandardIndexRoom(index);
    std::vector<AVISTDINDEX_ENTRY> entries(index._Entries);
    if (entries.size() > room) {
      entries.resize(room);
      fits = false;
    }
    AVISTDINDEXHEADER header{};
    header.wLongsPerEntry = 2;
    header.bIndexType = 1;
    header.nEntriesInUse = DWORD(entries.size());
    header.dwChunkId = s.frameFCC(true);
    header.qwBaseOffset = index._BaseOffset;
    WriteIndexAt(stream, index._Chunk.DataPos(), header, entries);
  }
  return fits;
}

// The AVI 1.0 index of the first segment: absolute chunk positions, grouped
// stream by stream. Returns false when it has fewer places than chunks.
bool FillIdx1(Stream& stream, const FillAVIIndexInfo& info) {
  if (info._Idx1.IsInvalid()) return true;
  const std::size_t capacity = info._Idx1._ChunkSize / sizeof(AVIINDEXENTRY);
  const std::uint64_t firstRiffEnd = info.FirstRiffEnd();
  std::vector<AVIINDEXENTRY> entries;
  bool fits = true;
  for (const AVIStreamInfo& s : info._Streams)
    for (const Index& index : s._Indexes) {
      if (index._Chunk._Pos + 8 >= firstRiffEnd) continue;
      for (const AVISTDINDEX_ENTRY& e : index._Entries) {
        if (entries.size() == capacity) {
          fits = false;
          break;
        }
        const bool keyframe = !(e.dwSize & kNonKeyframeBit);
        entries.push_back({s.frameFCC(keyframe), keyframe ? kAVIIF_KEYFRAME : 0,
                           DWORD(e.dwOffset - 8 + index._BaseOffset), e.dwSize & ~kNonKeyframeBit});
      }
    }
  stream.Seek(info._Idx1.DataPos());
  WriteEntries(stream, entries);
  return fits;
}

}  // namespace

Status FillOutAVIIndex(Stream& stream, std::vector<StreamContents>* contents) {
  if (!stream.Flush()) return Status::StreamFailed;
  Read::Stream in(stream);
  FillAVIIndexInfo info;
  const bool parsed = info.InitFrom(in);
  if (!stream.IsGood()) return Status::StreamFailed;
  if (!parsed || !IsCaptureLayout(info)) return Status::BadLayout;
  if (contents) {
    contents->clear();
    for (const AVIStreamInfo& s : info._Streams) contents->push_back(Listed(s));
  }

  // A process killed at any write leaves a file that loads every whole
  // chunk: the reader walks a file whose first RIFF has no size or whose
  // super indexes are still zero, so everything the super indexes point at
  // is written before them, and the last RIFF's size (in a single segment
  // the first's, the other mark) comes last.
  bool fits = true;
  for (const AVIStreamInfo& s : info._Streams) fits &= FillStandardIndexes(stream, s);
  fits &= FillIdx1(stream, info);
  for (const ChunkHeader& movi : info._Movis) WriteAt(stream, movi._Pos + 4, movi._ChunkSize);
  FillMainHeader(stream, info);
  FillStreamHeaders(stream, info);
  for (const AVIStreamInfo& s : info._Streams) fits &= FillSuperIndex(stream, s);
  const ChunkHeader& lastRiff = info._Riffs.back();
  WriteAt(stream, lastRiff._Pos + 4, lastRiff._ChunkSize);

  if (!stream.Flush()) return Status::StreamFailed;
  return fits ? Status::Ok : Status::IndexFull;
}

}  // namespace Write
}  // namespace AVI20
