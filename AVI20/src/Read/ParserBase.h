#pragma once
#include <string>
#include <vector>

#include "AVI20/Read/ChunkHeader.h"
#include "AVI20/Read/MediaStreamInfo.h"
#include "AVI20/Read/Stream.h"
#include "AVI20/Types.h"

namespace AVI20 {
namespace Read {

// A recursive walk over RIFF chunks that collects the main header and one
// MediaStreamInfo per 'strl' list. Derived parsers hook into the walk.
//
// The walk always ends: every step moves the read position forward, the
// first failed read ends every level of it, and lists nested deeper than
// kMaxListDepth are passed over whole.
class ParserBase {
 public:
  static constexpr int kMaxListDepth = 16;

  ParserBase() = default;
  explicit ParserBase(Stream& stream) : _Stream(&stream) {}
  virtual ~ParserBase() = default;

  // One top-level chunk from position 0.
  void Parse();
  // Every top-level chunk from position 0 until a read fails (the end of the
  // file); then the stream's error state is cleared and it is back at 0.
  void Parse(Stream& stream);
  // One chunk at the read position and, for a list, everything inside it.
  void ParseChunk(int depth);

  int NumStreams() const { return int(_StreamInfos.size()); }
  // The zero record outside 0..NumStreams()-1.
  MediaStreamInfo StreamInfo(int i) const;
  const AVIMAINHEADER& MainHeader() const { return _MainHeader; }

 protected:
  virtual void OnGotChunkRaw(int /*depth*/, const ChunkHeader& /*chunk*/, bool /*skip*/) {}
  virtual void OnGotChunk(const ChunkHeader& /*chunk*/) {}
  virtual bool SkipChunk(const ChunkHeader& /*chunk*/) { return false; }
  // Whether the read position is still inside `list`.
  virtual bool IsInsideChunk(const ChunkHeader& list);
  // Told, after a list's children, how many bytes they took.
  virtual void OnGotActualChunkHeaderSize(const ChunkHeader& /*list*/,
                                          unsigned long long /*measured*/) {}
  virtual std::string DebugStr(int depth, const ChunkHeader& chunk, bool skip);

  // The read position, or -1 after ending the walk when it is unknown.
  std::int64_t PositionOrEnd();

  Stream* _Stream = nullptr;
  // Set, the walk is over: a derived parser that sets it leaves the read
  // position where the walk ended, and the lists around it end there.
  bool _Ended = false;

 private:
  void GotChunk(const ChunkHeader& chunk);
  void Restart();

  AVIMAINHEADER _MainHeader{};
  std::vector<MediaStreamInfo> _StreamInfos;
};

}  // namespace Read
}  // namespace AVI20
