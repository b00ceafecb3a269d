#pragma once
#include "AVI20/Types.h"
#include "AVI20/WaveFormatEx.h"
#include "AVI20/Write/Stream.h"
#include "RiffStream.h"

namespace AVI20 {
namespace Write {

// The 'movi' list's data and every data chunk after it (but the first of a
// later RIFF segment) start on a multiple of this.
constexpr int kChunkAlign = 512;

// How a stream writer reaches its file writer before each chunk.
class IMediaStreamWriterParent {
 public:
  // Starts the file, or a new RIFF segment, when due.
  virtual void OnBeforeFrameWrite(int streamIndex, unsigned int frameSize) = 0;
  // After the chunk and its padding: hands the pending bytes on when due.
  virtual void OnAfterFrameWrite() = 0;
  // Hands every pending byte on now; false when the stream has failed.
  virtual bool HandOver() = 0;

 protected:
  ~IMediaStreamWriterParent() = default;
};

// One stream of a file being written: its header list, its standard index
// placeholders and its data chunks.
class MediaStreamWriterImpl {
 public:
  enum MediaType { kVideo = 0, kAudio = 1 };
  // Entries of one standard index placeholder.
  static constexpr int kStdIndexEntries = 4028;

  MediaStreamWriterImpl(Stream& stream, IMediaStreamWriterParent& parent, int streamIndex,
                        const BITMAPINFOHEADER& bih, int frameRate);
  MediaStreamWriterImpl(Stream& stream, IMediaStreamWriterParent& parent, int streamIndex,
                        const WaveFormatEx& wfx);

  bool WriteFrame(const void* data, unsigned int size, bool keyframe);
  bool HandOver() { return _Parent.HandOver(); }

  // The stream's 'strl' list with a zeroed 'indx' placeholder.
  void WriteSTRL();
  // A zeroed 'ix##' placeholder at the write position.
  void WriteNewStdIndex();
  void OnLeftFirstRIFF() { _InFirstRIFF = false; }
  int NumEntriesInFirstRIFF() const { return _NumEntriesInFirstRIFF; }

 private:
  FOURCC ChunkId(bool keyframe) const;
  AVISTREAMHEADER StreamHeader() const;

  int _MediaType;
  WaveFormatEx _WaveFormat;
  BITMAPINFOHEADER _BitmapInfo{};
  int _FrameRate = 0;
  Stream& _Stream;
  RiffStream _Riff;
  int _StreamIndex;
  int _EntriesLeft = 0;
  int _NumEntriesInFirstRIFF = 0;
  bool _InFirstRIFF = true;
  IMediaStreamWriterParent& _Parent;
};

}  // namespace Write
}  // namespace AVI20
