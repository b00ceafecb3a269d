#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AVI20/Types.h"

namespace AVI20 {

namespace Read {
class Stream;
}
namespace Write {
class Stream;
}

// A WAVEFORMATEX with the extra format bytes that follow it. Copies are deep.
struct WaveFormatEx {
  WAVEFORMATEX _Format{};
  std::vector<std::uint8_t> _Extra;  // cbSize bytes once consistent

  WaveFormatEx() = default;
  // Takes a format record as it lies in memory: the 18 header bytes and the
  // extra bytes after them. Never reads past `size`: a cbSize that claims
  // more than the record holds is cut to what is there.
  WaveFormatEx(const void* record, std::size_t size);

  static WaveFormatEx PCM(int sampleRate, int bitsPerSample, int channels);
  static WaveFormatEx FromStream(Read::Stream& stream);

  bool IsConsistent() const { return _Format.cbSize == _Extra.size(); }
  // Header plus extra bytes.
  std::size_t Size() const { return sizeof(WAVEFORMATEX) + _Extra.size(); }

  // Copies the header and the extra bytes into `dst`, at most `capacity`
  // bytes; returns how many were copied. Bytes of `dst` beyond that are left
  // as they were.
  std::size_t CopyTo(void* dst, std::size_t capacity) const;

  void WriteToStream(Write::Stream& stream) const;
  // Reads 18 bytes at the stream's position and then cbSize extra bytes;
  // returns whether all of them could be read.
  bool InitFromStream(Read::Stream& stream);
};

}  // namespace AVI20
