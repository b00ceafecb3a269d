#pragma once
#include "AVI20/Buffer.h"
#include "AVI20/Read/MediaStreamInfo.h"

namespace AVI20 {
namespace Read {

class MediaStreamReaderImpl;

// A copyable, non-owning handle on one stream of an open file, valid while
// its Reader lives. Frame numbers count the stream's chunks in index order.
// Every operation (DeleteBuffer aside) first asks IsValid() through its
// virtual slot, so a derived reader without an implementation can take over
// any of them; an invalid reader answers 0, false, null or the zero record.
class MediaStreamReader {
 public:
  explicit MediaStreamReader(MediaStreamReaderImpl* impl = nullptr) : _Impl(impl) {}
  virtual ~MediaStreamReader() = default;
  MediaStreamReader(const MediaStreamReader&) = default;
  MediaStreamReader& operator=(const MediaStreamReader&) = default;

  virtual bool IsValid() const;
  virtual unsigned int NumFrames() const;
  // Chunk size of frame i without the keyframe bit; 0 out of range.
  virtual unsigned int FrameSize(unsigned int i) const;
  // File position of frame i's data; 0 out of range.
  virtual unsigned long long FrameStreamPos(unsigned int i) const;
  // Reads frame i's whole chunk into `dst` (FrameSize(i) bytes); true when
  // the read succeeded.
  virtual bool ReadFrameData(unsigned int i, unsigned char* dst) const;
  // Reads up to `len` bytes at `offset` in the concatenation of the stream's
  // chunks; returns the number of bytes read.
  virtual unsigned int ReadBytes(unsigned long long offset, unsigned int len,
                                 unsigned char* dst) const;
  virtual unsigned long long TotalBytes() const;
  // A new buffer holding frame i's data, or null; free it with DeleteBuffer.
  virtual Buffer* ReadBuffer(unsigned int i);
  virtual MediaStreamInfo StreamInfo() const;
  virtual bool IsKeyframe(unsigned int i) const;
  // The last keyframe k with 1 <= k <= i, else 0 (frame 0 is taken as the
  // start whatever its flag).
  virtual unsigned int KeyframeAtOrBefore(unsigned int i) const;
  // Seconds; always finite.
  virtual double Duration() const;

  static void DeleteBuffer(Buffer*& buffer);

 private:
  MediaStreamReaderImpl* _Impl;
};

}  // namespace Read
}  // namespace AVI20
