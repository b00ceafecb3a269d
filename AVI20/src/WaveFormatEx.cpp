/*
 * Holds a wave format as a fixed WAVEFORMATEX plus its trailing extra bytes. It is built from a
 * memory record, from PCM parameters or from a read stream, and copied out to memory or to a write
 * stream. The memory and stream readers both leave cbSize equal to the number of extra bytes held.
 */
#include "AVI20/WaveFormatEx.h"

#include <algorithm>
#include <cstring>

#include "AVI20/Read/Stream.h"
#include "AVI20/Write/Stream.h"
#include "Check.h"

namespace AVI20 {

WaveFormatEx::WaveFormatEx(const void* record, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(record);
  std::memcpy(&_Format, bytes, std::min(size, sizeof _Format));
  const std::size_t available = size > sizeof _Format ? size - sizeof _Format : 0;
  const std::size_t extra = std::min<std::size_t>(_Format.cbSize, available);
  _Extra.assign(bytes + sizeof _Format, bytes + sizeof _Format + extra);
  // cbSize is clamped to the extra bytes the record really has. With an 18-byte header, a 20-byte
  // record claiming cbSize 10 keeps 2 bytes and cbSize 2. A record no longer than the header keeps
  // none.
  _Format.cbSize = WORD(extra);
}

WaveFormatEx WaveFormatEx::PCM(int sampleRate, int bitsPerSample, int channels) {
  WaveFormatEx w;
  w._Format.wFormatTag = kFormatTagPCM;
  w._Format.nChannels = WORD(channels);
  w._Format.nSamplesPerSec = DWORD(sampleRate);
  w._Format.wBitsPerSample = WORD(bitsPerSample);
  w._Format.nBlockAlign = WORD(bitsPerSample * channels / 8);
  w._Format.nAvgBytesPerSec = DWORD(w._Format.nBlockAlign) * DWORD(sampleRate);
  return w;
}

WaveFormatEx WaveFormatEx::FromStream(Read::Stream& stream) {
  WaveFormatEx w;
  // The result of InitFromStream is dropped, so a failed read yields the reset or partly filled
  // format.
  w.InitFromStream(stream);
  return w;
}

std::size_t WaveFormatEx::CopyTo(void* dst, std::size_t capacity) const {
  auto* out = static_cast<std::uint8_t*>(dst);
  const std::size_t head = std::min(capacity, sizeof _Format);
  std::memcpy(out, &_Format, head);
  // head never exceeds capacity, so this cannot underflow. A short buffer gets a cut header and no
  // extra bytes, and the return value says how many bytes were copied.
  const std::size_t extra = std::min(capacity - head, _Extra.size());
  if (extra) std::memcpy(out + head, _Extra.data(), extra);
  return head + extra;
}

void WaveFormatEx::WriteToStream(Write::Stream& stream) const {
  AVI20_CHECK(IsConsistent());
  stream.WriteRecord(_Format);
  if (!_Extra.empty()) stream.Write(_Extra.data(), _Extra.size());
}

bool WaveFormatEx::InitFromStream(Read::Stream& stream) {
  // Both parts are reset first, so a failed header read leaves a zeroed format and no extra bytes.
  // The cbSize read from the stream then sets how many extra bytes follow.
  _Format = WAVEFORMATEX{};
  _Extra.clear();
  if (!stream.ReadRecord(_Format)) return false;
  _Extra.resize(_Format.cbSize);
  return _Extra.empty() || stream.Read(_Extra.data(), _Extra.size());
}

}  // namespace AVI20
