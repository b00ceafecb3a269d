#include "msadpcm_stream_reader.h"

#include <climits>

namespace {

// The extra bytes of a Microsoft ADPCM format record: samples per block,
// the coefficient count and the seven coefficient pairs.
constexpr uint16_t kADPCMExtraBytes = 32;

// Whether the decoder can place samples in blocks of this format: 1 or 2
// channels, the whole ADPCM record, and blocks that hold samples.
bool Decodable(const AVI20::WaveFormatEx& format, const MSADPCM::WAVEFORMATEX_ADPCM& record,
               uint32_t pcmBytesPerBlock) {
  return format._Format.cbSize == kADPCMExtraBytes && format.IsConsistent() &&
         (record.nChannels == 1 || record.nChannels == 2) && pcmBytesPerBlock > 0;
}

}  // namespace

MSADPCMStreamReader::MSADPCMStreamReader(AVI20::Read::MediaStreamReader source_reader)
    : provider(*this), source(source_reader) {
  streamInfo = source.StreamInfo();
  // Copies at most the record's 50 bytes, whatever the file's cbSize says.
  streamInfo._WaveFormat.CopyTo(&sourceFormat, sizeof sourceFormat);
  // The decoder reads the block size through the provider as it is made.
  pcmBytesPerBlock = static_cast<uint32_t>(MSADPCM::PCMBytesPerBlock(sourceFormat));
  if (source.IsValid() && Decodable(streamInfo._WaveFormat, sourceFormat, pcmBytesPerBlock))
    decoder = std::make_unique<MSADPCM::Decoder>(&provider);

  const MSADPCM::WAVEFORMATEX decoded =
      decoder ? decoder->DecodedWaveFormat() : MSADPCM::WAVEFORMATEX();
  AVI20::WAVEFORMATEX& format = streamInfo._WaveFormat._Format;
  format.wFormatTag = decoded.wFormatTag;
  format.nChannels = decoded.nChannels;
  format.nSamplesPerSec = decoded.nSamplesPerSec;
  format.nAvgBytesPerSec = decoded.nAvgBytesPerSec;
  format.nBlockAlign = decoded.nBlockAlign;
  format.wBitsPerSample = decoded.wBitsPerSample;
  format.cbSize = 0;
  streamInfo._WaveFormat._Extra.clear();
}

MSADPCMStreamReader::~MSADPCMStreamReader() = default;

bool MSADPCMStreamReader::IsValid() const { return decoder != nullptr && source.IsValid(); }

unsigned int MSADPCMStreamReader::NumFrames() const { return source.NumFrames(); }

unsigned int MSADPCMStreamReader::FrameSize(unsigned int i) const { return source.FrameSize(i); }

unsigned long long MSADPCMStreamReader::FrameStreamPos(unsigned int i) const {
  return source.FrameStreamPos(i);
}

bool MSADPCMStreamReader::ReadFrameData(unsigned int i, unsigned char* dst) const {
  return source.ReadFrameData(i, dst);
}

unsigned int MSADPCMStreamReader::ReadBytes(unsigned long long offset, unsigned int len,
                                            unsigned char* dst) const {
  if (!decoder || offset > static_cast<unsigned long long>(INT64_MAX)) return 0;
  const int length = len > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(len);
  const int copied = decoder->ReadPCM(dst, static_cast<int64_t>(offset), length);
  return copied > 0 ? static_cast<unsigned int>(copied) : 0;
}

unsigned long long MSADPCMStreamReader::TotalBytes() const { return source.TotalBytes(); }

AVI20::Buffer* MSADPCMStreamReader::ReadBuffer(unsigned int i) { return source.ReadBuffer(i); }

AVI20::Read::MediaStreamInfo MSADPCMStreamReader::StreamInfo() const { return streamInfo; }

bool MSADPCMStreamReader::IsKeyframe(unsigned int i) const { return source.IsKeyframe(i); }

unsigned int MSADPCMStreamReader::KeyframeAtOrBefore(unsigned int i) const {
  return source.KeyframeAtOrBefore(i);
}

double MSADPCMStreamReader::Duration() const { return source.Duration(); }

int MSADPCMStreamReader::GetBlock(uint64_t index, void* dst) const {
  const uint64_t blockAlign = sourceFormat.nBlockAlign;
  return static_cast<int>(source.ReadBytes(index * blockAlign, sourceFormat.nBlockAlign,
                                           static_cast<unsigned char*>(dst)));
}
