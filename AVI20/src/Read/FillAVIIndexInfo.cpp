/*
 * CaptureAVIParser walks a capture file and fills FillAVIIndexInfo with the header chunks, each
 * stream's headers and formats, the RIFF and 'movi' lists with their measured sizes, and one Index
 * per 'ix##' placeholder. Each data chunk becomes an entry of its stream's most recent Index, so
 * the indexes are rebuilt from the chunks themselves rather than from what the placeholders hold.
 * The walk stops at the end of the file or at a torn chunk, recording where whole chunks end in
 * _WholeEnd. Ids or indexes that cannot be placed set _Malformed, and InitFrom then fails, as it
 * does when the walk throws.
 */
#include "FillAVIIndexInfo.h"

#include <exception>

#include "Check.h"
#include "FCCParser.h"
#include "Utl.h"

namespace AVI20 {
namespace Read {

namespace {

bool IsRiff(const ChunkHeader& h) {
  return h._IsList && (h._Fcc == FCC("AVI ") || h._Fcc == FCC("AVIX"));
}

bool IsMovi(const ChunkHeader& h) { return h._IsList && h._Fcc == FCC("movi"); }

}  // namespace

std::uint64_t Index::DataBytes() const {
  std::uint64_t bytes = 0;
  // Bit 31 is the non-keyframe flag, so it is masked off before summing sizes.
  for (const AVISTDINDEX_ENTRY& e : _Entries) bytes += e.dwSize & ~kNonKeyframeBit;
  return bytes;
}

DWORD AVIStreamInfo::largestFrameSize() const {
  DWORD largest = 0;
  for (const Index& index : _Indexes)
    for (const AVISTDINDEX_ENTRY& e : index._Entries) {
      const DWORD size = e.dwSize & ~kNonKeyframeBit;
      if (size > largest) largest = size;
    }
  return largest;
}

FOURCC AVIStreamInfo::frameFCC(bool keyframe) const {
  // Only video and audio streams have data chunk ids; any other type aborts.
  AVI20_CHECK(IsVideo() || IsAudio());
  if (IsAudio()) return FCCn(FCC("##wb"), _StreamIndex);
  return FCCn(keyframe ? FCC("##db") : FCC("##dc"), _StreamIndex);
}

bool FillAVIIndexInfo::InitFrom(Stream& stream) {
  const std::int64_t size = stream.Size();
  // The file size bounds the walk; an unknown size (-1) becomes 0, and the parser lowers it to
  // where a cut or torn chunk begins.
  _WholeEnd = size < 0 ? 0 : std::uint64_t(size);
  CaptureAVIParser parser(*this);
  try {
    parser.Parse(stream);
  } catch (const std::exception&) {
    stream.Clear();
    return false;
  }
  return !_Malformed;
}

std::uint64_t FillAVIIndexInfo::FirstRiffEnd() const {
  // Id position plus 8 header bytes plus the measured size: _Pos 0 and size 1000 give 1008.
  return _Riffs.empty() ? 0 : _Riffs[0]._Pos + 8 + _Riffs[0]._ChunkSize;
}

int FillAVIIndexInfo::FirstVideoStream() const {
  for (const AVIStreamInfo& s : _Streams)
    if (s.IsVideo()) return s._StreamIndex;
  return -1;
}

// Chunks for video; for audio, data bytes over nBlockAlign (17640 bytes with nBlockAlign 4 give
// 4410). Returns 0 for a bad stream number, another stream type or a zero nBlockAlign.
int FillAVIIndexInfo::CalcStreamLength(int stream, bool firstRiffOnly) const {
  if (stream < 0 || stream >= int(_Streams.size())) return 0;
  const AVIStreamInfo& s = _Streams[std::size_t(stream)];
  if (!s.IsVideo() && !s.IsAudio()) return 0;
  std::uint64_t chunks = 0, bytes = 0;
  for (const Index& index : s._Indexes) {
    // Indexes are stored in file order, so the first one past the first RIFF ends the count.
    if (firstRiffOnly && index._Chunk._Pos >= FirstRiffEnd()) break;
    chunks += index._Entries.size();
    bytes += index.DataBytes();
  }
  if (s.IsVideo()) return int(chunks);
  const WORD blockAlign = s._Info._WaveFormat._Format.nBlockAlign;
  return blockAlign ? int(std::int64_t(bytes) / blockAlign) : 0;
}

AVIStreamInfo* CaptureAVIParser::LastStream() {
  if (_Info._Streams.empty()) {
    // A stream chunk before any 'strl' has no stream to belong to.
    _Info._Malformed = true;
    return nullptr;
  }
  return &_Info._Streams.back();
}

bool CaptureAVIParser::IsInsideChunk(const ChunkHeader& list) {
  // Only RIFF and 'movi' lists are judged here. Their stored sizes are not trusted, since an
  // unfinished recording may leave them unsized, so the id of the next chunk decides.
  if (!IsRiff(list) && !IsMovi(list)) return ParserBase::IsInsideChunk(list);
  const std::int64_t pos = PositionOrEnd();
  const std::int64_t size = _Stream->Size();
  if (pos < 0 || size < 0) return false;
  const std::uint64_t here = std::uint64_t(pos);
  // Chunks start on even positions, so an odd position is moved past its pad byte: 1001 gives
  // 1002.
  const std::uint64_t next = here + (here & 1);
  const std::uint64_t fileSize = std::uint64_t(size);
  // The end of the file, or a chunk header it cuts short, ends the walk here
  // and every list around it, whatever size they have stored.
  if (next + 8 > fileSize) return EndWalkAt(here);
  FOURCC id = 0;
  _Stream->Seek(next);
  if (!_Stream->Peek(&id, sizeof id)) return false;
  // Back to the unpadded position, so the walk resumes where it stood.
  _Stream->Seek(here);
  const bool isList = id == FCC("LIST") || id == FCC("RIFF");
  // A list header needs 12 bytes (id, size, type); fewer left means the file ends inside it.
  if (isList && next + 12 > fileSize) return EndWalkAt(here);
  // A RIFF segment holds everything up to the next 'RIFF'.
  if (IsRiff(list)) return id != FCC("RIFF");
  // A 'movi' list ends at 'idx1' or at any following list or segment.
  return id != FCC("idx1") && id != FCC("LIST") && id != FCC("RIFF");
}

bool CaptureAVIParser::SkipChunk(const ChunkHeader& chunk) {
  // A chunk the file ends inside (a list: its header; any other chunk: its
  // data) is torn: the walk ends at its first byte. A missing pad byte after
  // the data tears nothing.
  const std::int64_t size = _Stream->Size();
  // Lists need only their 12-byte header, since their contents are walked. Other chunks need
  // header and data: a 100-byte chunk at 4000 needs the file to reach 4108.
  const std::uint64_t whole = chunk._IsList ? 12 : 8 + std::uint64_t(chunk._ChunkSize);
  if (size >= 0 && chunk._Pos + whole <= std::uint64_t(size)) return false;
  // Back to the torn chunk's first byte, which becomes the end of the walk.
  _Stream->Seek(chunk._Pos);
  EndWalkAt(chunk._Pos);
  return true;
}

bool CaptureAVIParser::EndWalkAt(std::uint64_t pos) {
  // Returns false so a caller can end a list and report it in one statement.
  _Info._WholeEnd = pos;
  _Ended = true;
  return false;
}

void CaptureAVIParser::OnGotActualChunkHeaderSize(const ChunkHeader& list,
                                                  unsigned long long measured) {
  // Only RIFF and 'movi' lists are kept, with the measured size in place of the stored one.
  if (!IsRiff(list) && !IsMovi(list)) return;
  ChunkHeader sized = list;
  sized._ChunkSize = DWORD(measured);
  (IsRiff(list) ? _Info._Riffs : _Info._Movis).push_back(sized);
}

void CaptureAVIParser::OnGotChunk(const ChunkHeader& chunk) {
  const FCCParser id(chunk._Fcc);
  switch (id.Pattern()) {
    case FCC("dmlh"): _Info._Dmlh = chunk; break;
    case FCC("avih"): _Info._Avih = chunk; break;
    case FCC("hdrl"): _Info._Hdrl = chunk; break;
    case FCC("idx1"): _Info._Idx1 = chunk; break;
    case FCC("strl"): {
      // Streams are numbered by the order of their 'strl' lists, the numbers data chunk ids carry.
      AVIStreamInfo stream;
      stream._StreamIndex = int(_Info._Streams.size());
      _Info._Streams.push_back(stream);
      break;
    }
    case FCC("strh"):
      if (AVIStreamInfo* s = LastStream()) {
        _Stream->ReadRecord(s->_Info._StreamHeader);
        s->_StrhChunk = chunk;
      }
      break;
    case FCC("indx"):
      // Only the 'indx' chunk's position and size are kept; its contents are not read here.
      if (AVIStreamInfo* s = LastStream()) s->_Info._IndexChunk = chunk;
      break;
    case FCC("strf"):
      if (AVIStreamInfo* s = LastStream()) {
        // Which format is read depends on fccType, so a 'strf' before its 'strh' reads nothing.
        if (s->IsVideo()) _Stream->ReadRecord(s->_Info._BitmapInfo);
        if (s->IsAudio()) s->_Info._WaveFormat.InitFromStream(*_Stream);
      }
      break;
    case FCC("ix##"):
      // An index for a stream not yet declared cannot be placed.
      if (!id.HasStreamIndex() || id.StreamIndex() >= int(_Info._Streams.size())) {
        _Info._Malformed = true;
      } else {
        Index index;
        index._Chunk = chunk;
        // Provisional base: the index's first data chunk replaces it.
        index._BaseOffset = chunk._Pos + 8;
        _Info._Streams[std::size_t(id.StreamIndex())]._Indexes.push_back(index);
      }
      break;
    case FCC("##db"):
    case FCC("##wb"):
    case FCC("##dc"):
      if (!id.HasStreamIndex()) _Info._Malformed = true;
      else OnDataChunk(chunk, id.StreamIndex(), id.Pattern() != FCC("##dc"));
      break;
    default: break;
  }
}

void CaptureAVIParser::OnDataChunk(const ChunkHeader& chunk, int stream, bool keyframe) {
  // Data before its stream's first 'ix##' placeholder has no index to join.
  if (stream >= int(_Info._Streams.size()) ||
      _Info._Streams[std::size_t(stream)]._Indexes.empty()) {
    _Info._Malformed = true;
    return;
  }
  Index& index = _Info._Streams[std::size_t(stream)]._Indexes.back();
  // The first chunk becomes the base, so its offset is 8, past its header. With base 5000, a later
  // chunk at 6024 gets 6032 - 5000 = 1032.
  if (index._Entries.empty()) index._BaseOffset = chunk._Pos;
  const std::uint64_t offset = chunk._Pos + 8 - index._BaseOffset;
  // Offsets must fit the 32-bit entry, and bit 31 of the size is the keyframe flag, so sizes of
  // 2^31 or more cannot be stored.
  if (offset > 0xffffffffu || chunk._ChunkSize >= kNonKeyframeBit) {
    _Info._Malformed = true;
    return;
  }
  const DWORD flag = keyframe ? 0 : kNonKeyframeBit;
  index._Entries.push_back({DWORD(offset), chunk._ChunkSize | flag});
}

}  // namespace Read
}  // namespace AVI20
