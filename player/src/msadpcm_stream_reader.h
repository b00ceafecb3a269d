// Reads a recording's Microsoft ADPCM sound stream as plain 16-bit PCM: a
// stream reader whose byte reads return decoded samples and whose stream
// information describes the decoded format. Every other answer (frame
// counts, chunk sizes, chunk reads, keyframes, duration, TotalBytes) is the
// ADPCM source's.
#ifndef PLAYER_MSADPCM_STREAM_READER_H_
#define PLAYER_MSADPCM_STREAM_READER_H_

#include <cstdint>
#include <memory>

#include "AVI20/Read/MediaStreamReader.h"
#include "MSADPCM/Decoder.h"
#include "MSADPCM/WAVEFORMATEX_MSADPCM.h"

class MSADPCMStreamReader : public AVI20::Read::MediaStreamReader {
 public:
  explicit MSADPCMStreamReader(AVI20::Read::MediaStreamReader source);
  ~MSADPCMStreamReader() override;
  MSADPCMStreamReader(const MSADPCMStreamReader&) = delete;
  MSADPCMStreamReader& operator=(const MSADPCMStreamReader&) = delete;

  // The source is valid and its format is one the decoder can place samples
  // in: 1 or 2 channels, the 32 extra bytes of the ADPCM format record, and
  // blocks that hold samples. Any other stream reads as no sound.
  bool IsValid() const override;
  unsigned int NumFrames() const override;
  unsigned int FrameSize(unsigned int i) const override;
  unsigned long long FrameStreamPos(unsigned int i) const override;
  bool ReadFrameData(unsigned int i, unsigned char* dst) const override;
  // Decoded PCM: offsets and lengths count decoded bytes; fewer bytes than
  // asked at the end of the stream or at a block that cannot be read.
  unsigned int ReadBytes(unsigned long long offset, unsigned int len,
                         unsigned char* dst) const override;
  unsigned long long TotalBytes() const override;
  AVI20::Buffer* ReadBuffer(unsigned int i) override;
  // The source's information with the decoded format in place of its own.
  AVI20::Read::MediaStreamInfo StreamInfo() const override;
  bool IsKeyframe(unsigned int i) const override;
  unsigned int KeyframeAtOrBefore(unsigned int i) const override;
  double Duration() const override;

  // What the decoder asks for, in the decoder's terms.
  int GetBlock(uint64_t index, void* dst) const;
  int NumPCMBytesPerBlock() const { return static_cast<int>(pcmBytesPerBlock); }
  MSADPCM::WAVEFORMATEX_ADPCM SourceWaveFormat() const { return sourceFormat; }

 private:
  // The decoder's view of this reader. The provider interface and the
  // stream reader both name an operation TotalBytes, with return types that
  // differ, so one class cannot be both; this small object forwards.
  class BlockProvider : public MSADPCM::IDecoderInfoProvider {
   public:
    explicit BlockProvider(const MSADPCMStreamReader& reader) : reader_(reader) {}
    int NumPCMBytesPerBlock() const override { return reader_.NumPCMBytesPerBlock(); }
    int GetBlock(uint64_t index, void* dst) const override { return reader_.GetBlock(index, dst); }
    uint64_t TotalBytes() const override { return reader_.source.TotalBytes(); }
    MSADPCM::WAVEFORMATEX_ADPCM SourceWaveFormat() const override {
      return reader_.SourceWaveFormat();
    }

   private:
    const MSADPCMStreamReader& reader_;
  };

  BlockProvider provider;
  // Mutable: the decoder keeps the block it decoded last, which the const
  // read operation of the stream reader interface updates.
  mutable std::unique_ptr<MSADPCM::Decoder> decoder;
  uint32_t pcmBytesPerBlock = 0;
  AVI20::Read::MediaStreamReader source;
  MSADPCM::WAVEFORMATEX_ADPCM sourceFormat;
  AVI20::Read::MediaStreamInfo streamInfo;
};

#endif  // PLAYER_MSADPCM_STREAM_READER_H_
