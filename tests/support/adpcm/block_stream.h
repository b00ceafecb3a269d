// An ADPCM stream held in memory: collects an encoder's blocks and serves
// them to a decoder, as the recorder's file and the player's reader do.
#ifndef TESTS_SUPPORT_ADPCM_BLOCK_STREAM_H_
#define TESTS_SUPPORT_ADPCM_BLOCK_STREAM_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "MSADPCM/Decoder.h"
#include "MSADPCM/Encoder.h"

namespace adpcm_test {

class BlockStream : public MSADPCM::IEncoderObserver, public MSADPCM::IDecoderInfoProvider {
 public:
  explicit BlockStream(const MSADPCM::WAVEFORMATEX_ADPCM& format) : _Format(format) {}

  void OnMSADPCMBlockEncoded(const uint8_t* block, int size) override {
    ++_Blocks;
    _Bytes.insert(_Bytes.end(), block, block + size);
  }

  int NumPCMBytesPerBlock() const override { return MSADPCM::PCMBytesPerBlock(_Format); }
  int GetBlock(uint64_t index, void* dst) const override {
    const uint64_t align = _Format.nBlockAlign;
    if (align == 0 || index > _Bytes.size() / align) return 0;
    const uint64_t begin = index * align;
    const uint64_t n = std::min<uint64_t>(align, _Bytes.size() - begin);
    if (n) std::memcpy(dst, _Bytes.data() + begin, n);
    return static_cast<int>(n);
  }
  uint64_t TotalBytes() const override { return _Bytes.size(); }
  MSADPCM::WAVEFORMATEX_ADPCM SourceWaveFormat() const override { return _Format; }

  const std::vector<uint8_t>& Bytes() const { return _Bytes; }
  std::vector<uint8_t>& MutableBytes() { return _Bytes; }
  int Blocks() const { return _Blocks; }

 private:
  MSADPCM::WAVEFORMATEX_ADPCM _Format;
  std::vector<uint8_t> _Bytes;
  int _Blocks = 0;
};

// Encodes interleaved PCM (flushing the last partial block) into a stream.
void EncodeAll(const std::vector<int16_t>& pcm, BlockStream& stream);

// Decodes a whole stream, block after block.
std::vector<int16_t> DecodeAll(MSADPCM::IDecoderInfoProvider& provider);

}  // namespace adpcm_test

#endif  // TESTS_SUPPORT_ADPCM_BLOCK_STREAM_H_
