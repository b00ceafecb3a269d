#include "AVI20/Read/Reader.h"

#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "FillAVIIndexInfo.h"
#include "MediaStreamReaderImpl.h"
#include "ParserBase.h"

namespace AVI20 {
namespace Read {

namespace {

// Reads the header list only: the media data is never walked. Keeps the
// file's first chunk header, whose stored size tells an unfinished file.
class BasicInfoParser : public ParserBase {
 public:
  explicit BasicInfoParser(Stream& stream) : ParserBase(stream) {}
  const ChunkHeader& FirstChunk() const { return _FirstChunk; }

 protected:
  bool SkipChunk(const ChunkHeader& chunk) override {
    return chunk._IsList && chunk._Fcc == FCC("movi");
  }
  void OnGotChunkRaw(int depth, const ChunkHeader& chunk, bool) override {
    if (depth == 0 && _FirstChunk.IsInvalid()) _FirstChunk = chunk;
  }

 private:
  ChunkHeader _FirstChunk;
};

// One stream's frame table as the walk of a capture file found it.
std::vector<FrameInfo> FrameTable(const AVIStreamInfo& stream) {
  std::vector<FrameInfo> frames;
  for (const Index& index : stream._Indexes)
    for (const AVISTDINDEX_ENTRY& e : index._Entries)
      frames.push_back({index._BaseOffset + e.dwOffset, e.dwSize});
  return frames;
}

}  // namespace

class ReaderImpl {
 public:
  explicit ReaderImpl(Stream& stream) : _Stream(stream), _Parser(stream) {
    // The first RIFF only; later 'AVIX' segments hold media data alone.
    _Parser.Parse();
    if (IsCaptureFile()) ReadCaptureFile();
  }
  virtual ~ReaderImpl() = default;

  int NumStreams() const {
    return _IsCaptureFile ? int(_CaptureInfos.size()) : _Parser.NumStreams();
  }
  MediaStreamInfo StreamInfo(int i) const {
    if (!_IsCaptureFile) return _Parser.StreamInfo(i);
    return i < 0 || i >= NumStreams() ? MediaStreamInfo() : _CaptureInfos[std::size_t(i)];
  }

  MediaStreamReader StreamReader(int i) {
    if (i < 0 || i >= NumStreams()) return MediaStreamReader();
    if (_StreamReaders.size() < std::size_t(i) + 1) _StreamReaders.resize(std::size_t(i) + 1);
    auto& slot = _StreamReaders[std::size_t(i)];
    // Stored only once made, so a throw leaves the slot empty for a retry.
    if (!slot && _IsCaptureFile) slot = WalkedStreamReader(i);
    if (!slot) {
      try {
        slot = std::make_unique<MediaStreamReaderImpl>(_Stream, StreamInfo(i));
      } catch (const UnfilledIndex&) {
        // A finalisation that stopped after the super indexes but before a
        // standard index they name (as one writing them first could): the
        // walk still finds every chunk.
        if (!Walk() || _CaptureTables.size() != std::size_t(NumStreams())) throw std::exception();
        slot = WalkedStreamReader(i);
      }
    }
    return MediaStreamReader(slot.get());
  }

  MediaStreamReader FirstStreamReader(FOURCC type) {
    for (int i = 0; i < NumStreams(); ++i)
      if (StreamInfo(i)._StreamHeader.fccType == type) return StreamReader(i);
    return MediaStreamReader();
  }

  double Duration() const {
    double longest = 0.0;
    for (const auto& reader : _StreamReaders) {
      if (!reader) continue;
      const double d = reader->Duration();
      if (d > longest) longest = d;  // a NaN never wins
    }
    return longest;
  }

 private:
  // A file the writer never finalised (its session ended without it): its
  // first RIFF has no size yet (one segment), or a stream's super index is
  // still the all-zero placeholder (several segments).
  bool IsCaptureFile() {
    const ChunkHeader& first = _Parser.FirstChunk();
    if (first._IsList && first._Fcc == FCC("AVI ") && first._ChunkSize == 0) return true;
    bool placeholder = false;
    _Stream.Clear();  // the walk may have ended at the end of a cut file
    for (int i = 0; i < _Parser.NumStreams() && !placeholder; ++i) {
      const ChunkHeader indx = _Parser.StreamInfo(i)._IndexChunk;
      if (indx.IsInvalid()) continue;
      AVISUPERINDEXHEADER header;
      const AVISUPERINDEXHEADER zero{};
      _Stream.Seek(indx.DataPos());
      placeholder = _Stream.ReadRecord(header) && std::memcmp(&header, &zero, sizeof zero) == 0;
    }
    _Stream.Clear();
    return placeholder;
  }

  // Finds every stream's chunks by walking the file, as the finaliser does,
  // once; the file is only read. False when the walk met something the
  // capture layout never holds.
  bool Walk() {
    if (_Walked) return _WalkUsable;
    _Walked = true;
    FillAVIIndexInfo walk;
    _WalkUsable = walk.InitFrom(_Stream);
    if (!_WalkUsable) return false;
    for (const AVIStreamInfo& stream : walk._Streams) {
      _CaptureInfos.push_back(stream._Info);
      _CaptureTables.push_back(FrameTable(stream));
    }
    return true;
  }

  // A file in which the walk finds not one whole chunk, or something the
  // capture layout never holds, is unusable.
  void ReadCaptureFile() {
    if (!Walk()) throw std::exception();
    std::size_t chunks = 0;
    for (const std::vector<FrameInfo>& table : _CaptureTables) chunks += table.size();
    if (chunks == 0) throw std::exception();
    _IsCaptureFile = true;
  }

  std::unique_ptr<MediaStreamReaderImpl> WalkedStreamReader(int i) {
    return std::make_unique<MediaStreamReaderImpl>(_Stream, StreamInfo(i),
                                                   _CaptureTables[std::size_t(i)]);
  }

  Stream& _Stream;
  std::vector<std::unique_ptr<MediaStreamReaderImpl>> _StreamReaders;
  BasicInfoParser _Parser;
  // The streams and frame tables found by walking the file: those of a
  // capture file, or of a file whose finalisation stopped half-way.
  bool _Walked = false;
  bool _WalkUsable = false;
  bool _IsCaptureFile = false;
  std::vector<MediaStreamInfo> _CaptureInfos;
  std::vector<std::vector<FrameInfo>> _CaptureTables;
};

Reader::Reader() = default;
Reader::Reader(Stream& stream) : _Impl(std::make_unique<ReaderImpl>(stream)) {}
Reader::~Reader() = default;

int Reader::NumStreams() const { return _Impl ? _Impl->NumStreams() : 0; }
MediaStreamInfo Reader::StreamInfo(int i) const {
  return _Impl ? _Impl->StreamInfo(i) : MediaStreamInfo();
}
MediaStreamReader Reader::StreamReader(int i) {
  return _Impl ? _Impl->StreamReader(i) : MediaStreamReader();
}
MediaStreamReader Reader::FirstVideoStreamReader() {
  return _Impl ? _Impl->FirstStreamReader(FCC("vids")) : MediaStreamReader();
}
MediaStreamReader Reader::FirstAudioStreamReader() {
  return _Impl ? _Impl->FirstStreamReader(FCC("auds")) : MediaStreamReader();
}
double Reader::Duration() const { return _Impl ? _Impl->Duration() : 0.0; }

}  // namespace Read
}  // namespace AVI20
