#include "AVI20/Read/Reader.h"

#include <memory>
#include <vector>

#include "MediaStreamReaderImpl.h"
#include "ParserBase.h"

namespace AVI20 {
namespace Read {

namespace {

// Reads the header list only: the media data is never walked.
class BasicInfoParser : public ParserBase {
 public:
  explicit BasicInfoParser(Stream& stream) : ParserBase(stream) {}

 protected:
  bool SkipChunk(const ChunkHeader& chunk) override {
    return chunk._IsList && chunk._Fcc == FCC("movi");
  }
};

}  // namespace

class ReaderImpl {
 public:
  explicit ReaderImpl(Stream& stream) : _Stream(stream), _Parser(stream) {
    // The first RIFF only; later 'AVIX' segments hold media data alone.
    _Parser.Parse();
  }
  virtual ~ReaderImpl() = default;

  int NumStreams() const { return _Parser.NumStreams(); }
  MediaStreamInfo StreamInfo(int i) const { return _Parser.StreamInfo(i); }

  MediaStreamReader StreamReader(int i) {
    if (i < 0 || i >= NumStreams()) return MediaStreamReader();
    if (_StreamReaders.size() < std::size_t(i) + 1) _StreamReaders.resize(std::size_t(i) + 1);
    auto& slot = _StreamReaders[std::size_t(i)];
    // Stored only once made, so a throw leaves the slot empty for a retry.
    if (!slot) slot = std::make_unique<MediaStreamReaderImpl>(_Stream, StreamInfo(i));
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
  Stream& _Stream;
  std::vector<std::unique_ptr<MediaStreamReaderImpl>> _StreamReaders;
  BasicInfoParser _Parser;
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
