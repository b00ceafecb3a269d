/*
 * Drives the encoder into a BlockStream and reads a decoder back out of any provider, counting PCM
 * in bytes, two per sample.
 */
#include "support/adpcm/block_stream.h"

namespace adpcm_test {

void EncodeAll(const std::vector<int16_t>& pcm, BlockStream& stream) {
  MSADPCM::Encoder encoder(stream.SourceWaveFormat(), &stream);
  encoder.Encode(pcm.data(), static_cast<int>(pcm.size() * 2));
  encoder.Flush();
}

std::vector<int16_t> DecodeAll(MSADPCM::IDecoderInfoProvider& provider) {
  MSADPCM::Decoder decoder(&provider);
  std::vector<int16_t> pcm;
  const int chunk = 1 << 16;
  for (int64_t offset = 0;;) {
    pcm.resize(pcm.size() + chunk / 2);
    const int n = decoder.ReadPCM(pcm.data() + offset / 2, offset, chunk);
    // Trims the spare room to what was read; a read shorter than 65536 bytes means the stream has
    // ended.
    pcm.resize(offset / 2 + n / 2);
    offset += n;
    if (n < chunk) break;
  }
  return pcm;
}

}  // namespace adpcm_test
