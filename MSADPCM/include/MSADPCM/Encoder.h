#pragma once
// Block encoder: interleaved 16-bit PCM in, Microsoft ADPCM blocks out, each
// handed to an observer as soon as it is full.

#include <cstdint>
#include <vector>

#include "MSADPCM/WAVEFORMATEX_MSADPCM.h"

namespace MSADPCM {

class IEncoderObserver {
 public:
  // One finished block of nBlockAlign bytes; the bytes are valid during the
  // call only. Called on the thread that called Encode or Flush.
  virtual void OnMSADPCMBlockEncoded(const uint8_t* block, int size) = 0;

 protected:
  ~IEncoderObserver() = default;
};

class Encoder {
 public:
  // Takes nChannels (1 or 2) and nBlockAlign from the format. The observer is
  // not owned; without one, blocks are encoded and dropped.
  Encoder(const WAVEFORMATEX_ADPCM& format, IEncoderObserver* observer);
  // Samples collected since the last full block or Flush are dropped: they
  // can no longer reach a block once the owner goes away.
  ~Encoder() = default;

  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Appends `bytes` bytes of interleaved little-endian 16-bit samples and emits
  // every block that becomes full. A call may end inside a sample; the rest
  // follows with the next call.
  void Encode(const void* pcm, int bytes);

  // Emits the partly filled block, if any, completed with silence.
  void Flush();

  // PCM bytes that make one block: wSamplesPerBlock x channels x 2.
  int PCMBytesPerBlock() const { return static_cast<int>(_PCM.size()); }

 private:
  void EncodeBlock();
  void EncodeMonoBlock();
  void EncodeStereoBlock();
  int PCMSample(int index) const;

  int32_t _NumChannels;
  int32_t _BlockAlign;
  std::vector<uint8_t> _PCM;
  int32_t _PCMBlockSize = 0;
  std::vector<uint8_t> _Block;
  IEncoderObserver* _Observer;
};

}  // namespace MSADPCM
