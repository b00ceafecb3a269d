#pragma once
#include <cstdint>
#include <vector>

#include "AVI20/Read/ChunkHeader.h"
#include "AVI20/Read/MediaStreamInfo.h"
#include "AVI20/Read/Stream.h"
#include "AVI20/Types.h"
#include "ParserBase.h"

namespace AVI20 {
namespace Read {

// One standard index found in a capture file, with the chunks that follow
// it up to the stream's next standard index.
struct Index {
  ChunkHeader _Chunk;
  std::vector<AVISTDINDEX_ENTRY> _Entries;
  // Position of the first chunk attributed to it; until then the position of
  // the index chunk's byte 8.
  std::uint64_t _BaseOffset = 0;

  // Data bytes of the chunks it lists (sizes without the keyframe bit).
  std::uint64_t DataBytes() const;
};

struct AVIStreamInfo {
  int _StreamIndex = 0;
  MediaStreamInfo _Info;
  std::vector<Index> _Indexes;
  ChunkHeader _StrhChunk;

  bool IsVideo() const { return _Info.IsVideo(); }
  bool IsAudio() const { return _Info.IsAudio(); }
  // Largest chunk size over all its indexes; 0 when none.
  DWORD largestFrameSize() const;
  // '##db'/'##dc' for video, '##wb' for audio, with the stream number.
  FOURCC frameFCC(bool keyframe) const;
};

// Everything the index finaliser needs from a file in the writer's capture
// layout: the streams and their chunks, and where the headers lie.
class FillAVIIndexInfo {
 public:
  // Walks the whole file; false when the walk met something the capture
  // layout never holds (it then says nothing about the file). A torn last
  // chunk, one that runs past the end of the file (its header or its data;
  // a missing pad byte tears nothing), ends the walk: everything before it
  // is taken, it is not.
  bool InitFrom(Stream& stream);

  // Video: chunks; audio: data bytes / nBlockAlign. With `firstRiffOnly`,
  // only the standard indexes in the first RIFF count.
  int CalcStreamLength(int stream, bool firstRiffOnly) const;
  // First byte after the first RIFF.
  std::uint64_t FirstRiffEnd() const;
  // Index of the first video stream, -1 when there is none.
  int FirstVideoStream() const;

  std::vector<AVIStreamInfo> _Streams;
  ChunkHeader _Dmlh, _Avih, _Hdrl, _Idx1;
  // Every RIFF and every 'movi' list, with the size measured by the walk.
  std::vector<ChunkHeader> _Riffs;
  std::vector<ChunkHeader> _Movis;
  // Where the whole chunks end: the file's size, or where a torn last chunk
  // begins.
  std::uint64_t _WholeEnd = 0;
  // A chunk the capture layout never holds was met.
  bool _Malformed = false;
};

// The finaliser's walk: a RIFF or 'movi' list of a capture file has no size
// yet, so its end is found by looking at what follows. The end of the file,
// or a torn chunk (one the file ends inside), ends the walk.
class CaptureAVIParser : public ParserBase {
 public:
  explicit CaptureAVIParser(FillAVIIndexInfo& info) : _Info(info) {}

 protected:
  void OnGotChunk(const ChunkHeader& chunk) override;
  bool SkipChunk(const ChunkHeader& chunk) override;
  bool IsInsideChunk(const ChunkHeader& list) override;
  void OnGotActualChunkHeaderSize(const ChunkHeader& list, unsigned long long measured) override;

 private:
  AVIStreamInfo* LastStream();
  // Ends the walk at `pos` (where the read position is); false.
  bool EndWalkAt(std::uint64_t pos);
  void OnDataChunk(const ChunkHeader& chunk, int stream, bool keyframe);

  FillAVIIndexInfo& _Info;
};

}  // namespace Read
}  // namespace AVI20
