#pragma once
#include <utility>
#include <vector>

#include "AVI20/Read/MediaStreamInfo.h"
#include "AVI20/Read/Stream.h"
#include "FrameIndex.h"

namespace AVI20 {
namespace Read {

// One stream's reader, owned by the Reader: its record and its frame table.
class MediaStreamReaderImpl {
 public:
  // Builds the frame table; throws std::exception when it is unusable.
  MediaStreamReaderImpl(Stream& stream, const MediaStreamInfo& info)
      : _Info(info), _Frames(stream, info._IndexChunk) {}
  // A stream whose frame table was found by walking the file.
  MediaStreamReaderImpl(Stream& stream, const MediaStreamInfo& info, std::vector<FrameInfo> frames)
      : _Info(info), _Frames(stream, std::move(frames)) {}
  virtual ~MediaStreamReaderImpl() = default;

  const MediaStreamInfo& Info() const { return _Info; }
  FrameIndex& Frames() { return _Frames; }
  const FrameIndex& Frames() const { return _Frames; }
  // Seconds by the stream's type; 0 when that would not be finite.
  double Duration() const;

 private:
  MediaStreamInfo _Info;
  FrameIndex _Frames;
};

}  // namespace Read
}  // namespace AVI20
