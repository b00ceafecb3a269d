/*
 * Answers a media stream's queries through its implementation's frame table, and derives the
 * stream's duration from its headers and that table.
 */
#include "AVI20/Read/MediaStreamReader.h"

#include <cmath>

#include "MediaStreamReaderImpl.h"

namespace AVI20 {
namespace Read {

// Video divides frames by dwRate/dwScale: 300 frames at 30000/1001 last about 10.01 s. PCM divides
// whole blocks by the sample rate: 176400 bytes in 4-byte blocks at 44100 Hz last 1 s. Other audio
// divides bytes by nAvgBytesPerSec.
double MediaStreamReaderImpl::Duration() const {
  const AVISTREAMHEADER& strh = _Info._StreamHeader;
  const WAVEFORMATEX& wfx = _Info._WaveFormat._Format;
  double seconds = 0.0;
  if (_Info.IsVideo()) {
    seconds = _Frames.NumFrames() / (double(strh.dwRate) / double(strh.dwScale));
  } else if (_Info.IsAudio() && wfx.wFormatTag == kFormatTagPCM) {
    if (wfx.nBlockAlign)
      seconds = double(_Frames.TotalMediaBytes() / wfx.nBlockAlign) / double(wfx.nSamplesPerSec);
  } else if (_Info.IsAudio()) {
    seconds = double(_Frames.TotalMediaBytes()) / double(wfx.nAvgBytesPerSec);
  }
  // A zero rate, scale or byte rate can make the quotient infinite or NaN; either is reported as
  // 0.
  return std::isfinite(seconds) ? seconds : 0.0;
}

// Without an implementation, every accessor below answers 0, false, null or the zero record
// instead of reaching a frame table.
bool MediaStreamReader::IsValid() const { return _Impl != nullptr; }

unsigned int MediaStreamReader::NumFrames() const {
  return IsValid() ? _Impl->Frames().NumFrames() : 0;
}

unsigned int MediaStreamReader::FrameSize(unsigned int i) const {
  return IsValid() ? _Impl->Frames().FrameSize(i) : 0;
}

unsigned long long MediaStreamReader::FrameStreamPos(unsigned int i) const {
  return IsValid() ? _Impl->Frames().FrameStreamPos(i) : 0;
}

bool MediaStreamReader::ReadFrameData(unsigned int i, unsigned char* dst) const {
  return IsValid() && _Impl->Frames().ReadFrameData(i, dst);
}

unsigned int MediaStreamReader::ReadBytes(unsigned long long offset, unsigned int len,
                                          unsigned char* dst) const {
  return IsValid() ? _Impl->Frames().ReadBytes(offset, len, dst) : 0;
}

unsigned long long MediaStreamReader::TotalBytes() const {
  return IsValid() ? _Impl->Frames().TotalMediaBytes() : 0;
}

Buffer* MediaStreamReader::ReadBuffer(unsigned int i) {
  return IsValid() ? _Impl->Frames().ReadBuffer(i) : nullptr;
}

MediaStreamInfo MediaStreamReader::StreamInfo() const {
  return IsValid() ? _Impl->Info() : MediaStreamInfo();
}

bool MediaStreamReader::IsKeyframe(unsigned int i) const {
  return IsValid() && _Impl->Frames().IsKeyframe(i);
}

unsigned int MediaStreamReader::KeyframeAtOrBefore(unsigned int i) const {
  return IsValid() ? _Impl->Frames().KeyframeAtOrBefore(i) : 0;
}

double MediaStreamReader::Duration() const { return IsValid() ? _Impl->Duration() : 0.0; }

void MediaStreamReader::DeleteBuffer(Buffer*& buffer) { FrameIndex::DeleteBuffer(buffer); }

}  // namespace Read
}  // namespace AVI20
