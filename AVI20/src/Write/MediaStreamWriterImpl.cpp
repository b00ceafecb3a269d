/*
 * Writes one video or audio stream of an AVI file. It writes the stream's 'strl' header list with
 * a zeroed super index placeholder, then its data chunks. When the current index is full, a zeroed
 * standard index placeholder goes ahead of the next chunk, and FillOutAVIIndex fills these in
 * later. Around each chunk the file writer is called through IMediaStreamWriterParent, which may
 * start the file or a new RIFF segment. _InFirstRIFF, cleared by OnLeftFirstRIFF, limits the
 * first-segment chunk count.
 */
#include "MediaStreamWriterImpl.h"

#include "Check.h"
#include "Utl.h"

namespace AVI20 {
namespace Write {

namespace {
// Zeroed placeholders: 24 header bytes and room for 2014 super index entries
// of 16 bytes, or 4028 standard index entries of 8 bytes (32256 bytes with
// the chunk header, a multiple of 512).
constexpr unsigned kIndexPlaceholderSize = 32248;
}  // namespace

MediaStreamWriterImpl::MediaStreamWriterImpl(Stream& stream, IMediaStreamWriterParent& parent,
                                             int streamIndex, const BITMAPINFOHEADER& bih,
                                             int frameRate)
    : _MediaType(kVideo),
      _BitmapInfo(bih),
      _FrameRate(frameRate),
      _Stream(stream),
      _Riff(stream),
      _StreamIndex(streamIndex),
      _Parent(parent) {}

MediaStreamWriterImpl::MediaStreamWriterImpl(Stream& stream, IMediaStreamWriterParent& parent,
                                             int streamIndex, const WaveFormatEx& wfx)
    : _MediaType(kAudio),
      _WaveFormat(wfx),
      _Stream(stream),
      _Riff(stream),
      _StreamIndex(streamIndex),
      _Parent(parent) {
  _BitmapInfo.biSize = sizeof(BITMAPINFOHEADER);
}

AVISTREAMHEADER MediaStreamWriterImpl::StreamHeader() const {
  // Length and suggested buffer size stay zero here; FillOutAVIIndex's stream header pass writes
  // them once the file is complete.
  AVISTREAMHEADER h{};
  if (_MediaType == kVideo) {
    h.fccType = FCC("vids");
    h.fccHandler = _BitmapInfo.biCompression;
    h.dwScale = 1;
    h.dwRate = DWORD(_FrameRate);
  } else {
    const WAVEFORMATEX& f = _WaveFormat._Format;
    h.fccType = FCC("auds");
    // For audio, rate over scale gives blocks per second. 44100 Hz stereo 16-bit PCM has
    // nBlockAlign 4, so dwRate 176400 over dwScale 4 is 44100.
    h.dwScale = f.nBlockAlign;
    h.dwSampleSize = f.nBlockAlign;
    h.dwRate = f.wFormatTag == kFormatTagPCM ? f.nSamplesPerSec * f.nBlockAlign : f.nAvgBytesPerSec;
  }
  return h;
}

void MediaStreamWriterImpl::WriteSTRL() {
  // A local RiffStream closes only the 'strl' list it opens.
  RiffStream riff(_Stream);
  riff.Push(FCC("strl"));
  riff.PushFixedSize(FCC("strh"), sizeof(AVISTREAMHEADER));
  _Stream.WriteRecord(StreamHeader());
  riff.PopFixedSize();
  if (_MediaType == kVideo) {
    riff.PushFixedSize(FCC("strf"), sizeof(BITMAPINFOHEADER));
    _Stream.WriteRecord(_BitmapInfo);
    riff.PopFixedSize();
  } else {
    riff.Write(FCC("strf"), _WaveFormat);
  }
  // FillSuperIndex later overwrites this zeroed chunk in place, and its size caps how many
  // standard indexes the stream can list.
  riff.WriteZeros(FCC("indx"), kIndexPlaceholderSize);
  riff.Pop();
}

void MediaStreamWriterImpl::WriteNewStdIndex() {
  _Riff.WriteZeros(FCCn(FCC("ix##"), _StreamIndex), kIndexPlaceholderSize);
  // The placeholder has room for exactly this many entries.
  _EntriesLeft = kStdIndexEntries;
}

FOURCC MediaStreamWriterImpl::ChunkId(bool keyframe) const {
  if (_MediaType == kVideo) return FCCn(keyframe ? FCC("##db") : FCC("##dc"), _StreamIndex);
  if (_MediaType == kAudio) return FCCn(FCC("##wb"), _StreamIndex);
  AVI20_CHECK(false);
  return 0;
}

bool MediaStreamWriterImpl::WriteFrame(const void* data, unsigned int size, bool keyframe) {
  // Bit 31 of an index entry's size is the keyframe flag. After a failure
  // of the stream nothing more is written.
  if (size >= kNonKeyframeBit || !_Stream.IsGood()) return false;
  _Parent.OnBeforeFrameWrite(_StreamIndex, size);
  // _EntriesLeft starts at 0, so the first frame writes an index placeholder ahead of its own
  // chunk.
  if (_EntriesLeft <= 0) WriteNewStdIndex();
  _Riff.PushFixedSize(ChunkId(keyframe), size);
  _Stream.Write(data, size);
  _Riff.PopFixedSize();
  // PopFixedSize pads to even, then the JUNK chunk makes the next chunk start on a 512-byte
  // boundary.
  _Riff.PadTo(kChunkAlign, 0);
  --_EntriesLeft;
  if (_InFirstRIFF) ++_NumEntriesInFirstRIFF;
  _Parent.OnAfterFrameWrite();
  return _Stream.IsGood();
}

}  // namespace Write
}  // namespace AVI20
