/*
 * Walks a RIFF file chunk by chunk, recursing into lists, and fills the main header and one stream
 * record per 'strl' from the chunks it meets. Virtual hooks let a derived parser skip chunks, see
 * each one, decide where a list ends and learn its measured size. After each chunk the read
 * position moves to the next chunk's place. A failed read, or a derived parser setting _Ended,
 * stops every level.
 */
#include "ParserBase.h"

#include <exception>

#include "Utl.h"

namespace AVI20 {
namespace Read {

void ParserBase::Restart() {
  _Stream->Clear();
  _Stream->Seek(0);
  _Ended = false;
}

void ParserBase::Parse() {
  Restart();
  ParseChunk(0);
}

void ParserBase::Parse(Stream& stream) {
  _Stream = &stream;
  Restart();
  while (!_Ended) ParseChunk(0);
  Restart();
}

std::int64_t ParserBase::PositionOrEnd() {
  const std::int64_t pos = _Stream->Position();
  if (pos < 0) _Ended = true;
  return pos;
}

void ParserBase::ParseChunk(int depth) {
  if (_Ended) return;
  const ChunkHeader header = ChunkHeader::Read(*_Stream);
  if (!_Stream->IsGood()) {
    _Ended = true;
    return;
  }
  const bool skip = SkipChunk(header);
  OnGotChunkRaw(depth, header, skip);
  if (!skip) {
    {
      StreamPosRestorer restore(*_Stream);
      GotChunk(header);
    }
    {
      StreamPosRestorer restore(*_Stream);
      OnGotChunk(header);
    }
    // Lists deeper than kMaxListDepth are not entered, but their measured size is still reported.
    if (header._IsList) {
      if (depth < kMaxListDepth)
        while (!_Ended && IsInsideChunk(header)) ParseChunk(depth + 1);
      const std::int64_t end = PositionOrEnd();
      if (end < 0) return;
      OnGotActualChunkHeaderSize(header, std::uint64_t(end) - header._Pos - 8);
    }
  }
  if (_Ended) return;  // a walk ended inside a list stays where it ended
  const std::int64_t pos = PositionOrEnd();
  if (pos < 0) return;
  const DWORD size = header._ChunkSize;
  // A chunk at 100 of size 7 is followed at 100 + 8 + 7 + 1 = 116, and with a 115-byte file the
  // step below moves that to 115. A stored size of 0 instead continues from where the walk stands,
  // rounded by RiffRound.
  std::uint64_t next =
      size == 0 ? RiffRound(std::uint64_t(pos)) : header._Pos + 8 + size + (size & 1);
  // An odd chunk that ends the file may lack its pad byte (it belongs to the
  // next chunk's place): the walk then goes on at the file's end, not past it.
  if ((size & 1) && next == std::uint64_t(_Stream->Size()) + 1) --next;
  _Stream->Seek(next);
}

// By this test, a list whose stored size is 0 holds nothing.
bool ParserBase::IsInsideChunk(const ChunkHeader& list) {
  const std::int64_t pos = PositionOrEnd();
  return pos >= 0 && std::uint64_t(pos) < list._Pos + 8 + list._ChunkSize;
}

// haveStream is taken before the switch, so 'strh', 'strf' and 'indx' that come before any 'strl'
// are ignored. Each of them applies to the latest stream.
void ParserBase::GotChunk(const ChunkHeader& chunk) {
  const bool haveStream = !_StreamInfos.empty();
  switch (chunk._Fcc) {
    case FCC("avih"):
      _Stream->ReadRecord(_MainHeader);
      if (_MainHeader.dwStreams > DWORD(kMaxStreams)) throw std::exception();
      break;
    case FCC("strl"):
      if (NumStreams() >= kMaxStreams) throw std::exception();
      _StreamInfos.emplace_back();
      break;
    case FCC("strh"):
      // A header of any other size is not read, and the record keeps what it had.
      if (haveStream && chunk._ChunkSize == sizeof(AVISTREAMHEADER))
        _Stream->ReadRecord(_StreamInfos.back()._StreamHeader);
      break;
    case FCC("strf"):
      if (!haveStream) break;
      if (_StreamInfos.back().IsVideo() && chunk._ChunkSize == sizeof(BITMAPINFOHEADER))
        _Stream->ReadRecord(_StreamInfos.back()._BitmapInfo);
      else if (_StreamInfos.back().IsAudio() && chunk._ChunkSize >= sizeof(WAVEFORMATEX))
        _StreamInfos.back()._WaveFormat.InitFromStream(*_Stream);
      break;
    case FCC("indx"):
      if (haveStream) _StreamInfos.back()._IndexChunk = chunk;
      break;
    default: break;
  }
}

MediaStreamInfo ParserBase::StreamInfo(int i) const {
  if (i < 0 || i >= NumStreams()) return MediaStreamInfo();
  return _StreamInfos[std::size_t(i)];
}

// A list at depth 1 with size 1000 gives two spaces, the bracketed name and " (1000)".
std::string ParserBase::DebugStr(int depth, const ChunkHeader& chunk, bool skip) {
  std::string s(std::size_t(2 * depth), ' ');
  s += chunk._IsList ? "[" + chunk.Name() + "]" : chunk.Name();
  s += " (" + std::to_string(chunk._ChunkSize) + ")";
  if (skip) s += " *skip*";
  return s;
}

}  // namespace Read
}  // namespace AVI20
