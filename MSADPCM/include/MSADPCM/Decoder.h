#pragma once
// Random-access decoder: presents a Microsoft ADPCM stream, fetched block by
// block from a provider, as 16-bit PCM readable at any byte offset.

#include <cstdint>
#include <vector>

#include "MSADPCM/WAVEFORMATEX_MSADPCM.h"

namespace MSADPCM {

class IDecoderInfoProvider {
 public:
  // Decoded PCM bytes in one full block (see PCMBytesPerBlock).
  virtual int NumPCMBytesPerBlock() const = 0;
  // Writes the coded bytes of block `index`, at most the source format's
  // nBlockAlign of them, to `dst`; returns how many: fewer for a short last
  // block, 0 past the end of the stream.
  virtual int GetBlock(uint64_t index, void* dst) const = 0;
  // The stream's coded size in bytes.
  virtual uint64_t TotalBytes() const = 0;
  virtual WAVEFORMATEX_ADPCM SourceWaveFormat() const = 0;

 protected:
  ~IDecoderInfoProvider() = default;
};

class Decoder {
 public:
  // The provider is not owned and must outlive the decoder.
  explicit Decoder(IDecoderInfoProvider* provider);

  // 16-bit PCM with the source's channels and rate.
  WAVEFORMATEX DecodedWaveFormat() const;

  // Copies up to `length` bytes of decoded PCM, from byte `offset` of the
  // decoded stream on, to `dst`; returns the number copied. A read stops early
  // at the end of the stream and at a block that is short, damaged or cannot
  // be fetched; it copies nothing from a format that holds no samples.
  int ReadPCM(void* dst, int64_t offset, int length);

 private:
  struct Block {
    int64_t index = -1;         // -1: none held
    std::vector<uint8_t> data;  // coded, as the provider delivered it
    std::vector<int16_t> pcm;   // decoded, interleaved left, right
  };

  void FetchBlock(int64_t index);
  void DecodeBlock();
  void DecodeMonoBlock();
  void DecodeStereoBlock();

  WAVEFORMATEX_ADPCM _SourceFormat;
  IDecoderInfoProvider* _Provider;
  Block _Block;
};

}  // namespace MSADPCM
