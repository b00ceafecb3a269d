#include <exception>
#include <fstream>

#include "AVI20/Read/Reader.h"
#include "AdpcmAvi.h"
#include "Fail.h"
#include "MSADPCM/Decoder.h"
#include "support/adpcm/block_stream.h"

namespace adpcmbench {

namespace {

// Serves the decoder the blocks of an AVI sound stream: block i is the
// nBlockAlign bytes at i x nBlockAlign in the concatenation of the stream's
// chunks, as the player's ADPCM stream reader fetches them.
class AviBlocks final : public MSADPCM::IDecoderInfoProvider {
 public:
  AviBlocks(const AVI20::Read::MediaStreamReader& source, const MSADPCM::WAVEFORMATEX_ADPCM& format)
      : _Source(source), _Format(format), _PCMBytesPerBlock(MSADPCM::PCMBytesPerBlock(format)) {}

  int NumPCMBytesPerBlock() const override { return _PCMBytesPerBlock; }
  int GetBlock(std::uint64_t index, void* dst) const override {
    const std::uint64_t align = _Format.nBlockAlign;
    if (align == 0 || index > TotalBytes() / align) return 0;
    return int(_Source.ReadBytes(index * align, unsigned(align), static_cast<unsigned char*>(dst)));
  }
  std::uint64_t TotalBytes() const override { return _Source.TotalBytes(); }
  MSADPCM::WAVEFORMATEX_ADPCM SourceWaveFormat() const override { return _Format; }

 private:
  AVI20::Read::MediaStreamReader _Source;
  MSADPCM::WAVEFORMATEX_ADPCM _Format;
  int _PCMBytesPerBlock;
};

// The stream's ADPCM format, when this program can decode it.
bool AdpcmFormatOf(const AVI20::Read::MediaStreamInfo& info, MSADPCM::WAVEFORMATEX_ADPCM& format,
                   std::string& error) {
  info._WaveFormat.CopyTo(&format, sizeof format);
  if (format.wFormatTag != MSADPCM::kFormatTagADPCM)
    return Fail(error, "the sound stream is not MS ADPCM (format tag " +
                           std::to_string(format.wFormatTag) + ")");
  if (format.nChannels != 1 && format.nChannels != 2)
    return Fail(error, "unsupported channel count " + std::to_string(format.nChannels) +
                           "; only mono or stereo");
  if (format.nSamplesPerSec == 0 || format.nSamplesPerSec > 0x7fffffff)
    return Fail(error, "invalid sample rate " + std::to_string(format.nSamplesPerSec));
  if (MSADPCM::PCMBytesPerBlock(format) <= 0)
    return Fail(error,
                "block size " + std::to_string(format.nBlockAlign) + " leaves no room for samples");
  return true;
}

// A reader keeps the chunks that a file cut short still holds; the stream
// header says how long the stream was written. Its length counts units of
// dwSampleSize bytes, or chunks when that is 0.
bool IndexListsWholeStream(const AVI20::Read::MediaStreamReader& source, std::string& error) {
  const AVI20::AVISTREAMHEADER header = source.StreamInfo()._StreamHeader;
  const bool bytes = header.dwSampleSize != 0;
  const std::uint64_t declared = std::uint64_t(header.dwLength) * (bytes ? header.dwSampleSize : 1);
  const std::uint64_t listed = bytes ? source.TotalBytes() : source.NumFrames();
  if (listed >= declared) return true;
  return Fail(error, "the sound stream is cut short: its index lists " + std::to_string(listed) +
                         " of the " + std::to_string(declared) + (bytes ? " bytes" : " chunks") +
                         " its header declares");
}

bool Decode(AVI20::Read::Reader& reader, PcmSound& sound, std::string& error) {
  const AVI20::Read::MediaStreamReader source = reader.FirstAudioStreamReader();
  if (!source.IsValid()) return Fail(error, "no sound stream");
  MSADPCM::WAVEFORMATEX_ADPCM format;
  if (!AdpcmFormatOf(source.StreamInfo(), format, error) || !IndexListsWholeStream(source, error))
    return false;

  AviBlocks blocks(source, format);
  sound.sampleRate = int(format.nSamplesPerSec);
  sound.channels = format.nChannels;
  sound.samples = adpcm_test::DecodeAll(blocks);

  // The read stops at the first block that decodes short; only the last
  // block of the stream may.
  const std::uint64_t fullBlocks = blocks.TotalBytes() / format.nBlockAlign;
  const std::uint64_t decodedBlocks =
      sound.samples.size() * 2 / std::uint64_t(blocks.NumPCMBytesPerBlock());
  if (decodedBlocks < fullBlocks)
    return Fail(error, "the sound stream is damaged: block " + std::to_string(decodedBlocks) +
                           " of " + std::to_string(fullBlocks) + " cannot be read or decoded");
  return true;
}

}  // namespace

bool ReadAdpcmAvi(const std::string& path, PcmSound& sound, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Fail(error, "cannot open " + path);
  AVI20::Read::Stream stream(file);
  try {
    AVI20::Read::Reader reader(stream);
    if (!Decode(reader, sound, error)) return Fail(error, path + ": " + error);
  } catch (const std::exception&) {
    // The reader's way of saying a file's headers or indexes are unusable.
    return Fail(error,
                path + " is not a readable AVI file (headers or indexes missing or damaged)");
  }
  return true;
}

}  // namespace adpcmbench
