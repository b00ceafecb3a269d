#pragma once
#include "AVI20/Read/ChunkHeader.h"
#include "AVI20/Types.h"
#include "AVI20/WaveFormatEx.h"

namespace AVI20 {
namespace Read {

// What the header list says about one stream; all zero where it says nothing.
struct MediaStreamInfo {
  AVISTREAMHEADER _StreamHeader{};  // 'strh'
  BITMAPINFOHEADER _BitmapInfo{};   // 'strf' of a video stream
  WaveFormatEx _WaveFormat;         // 'strf' of an audio stream
  ChunkHeader _IndexChunk;          // the stream's 'indx' chunk

  bool IsVideo() const { return _StreamHeader.fccType == FCC("vids"); }
  bool IsAudio() const { return _StreamHeader.fccType == FCC("auds"); }
};

}  // namespace Read
}  // namespace AVI20
