/*
 * Encodes a PcmSound into a new sound-only AVI file. EncodeInto gives the writer the ADPCM format
 * record as the stream's format and starts it. It then feeds the samples to an Encoder whose
 * finished blocks ChunkWriter writes as one chunk each. Flush must come before Finalize so the
 * padded last block reaches the file before the indexes. WriteAdpcmAvi checks the format first,
 * since the WAVEFORMATEX_ADPCM constructor accepts only the listed rates and channel counts.
 */
#include <algorithm>
#include <cstdint>
#include <fstream>

#include "AVI20/Write/Writer.h"
#include "AdpcmAvi.h"
#include "Fail.h"
#include "MSADPCM/Encoder.h"

namespace adpcmbench {

namespace {

// Writes each block the encoder finishes as one sound chunk, as the
// recorder's audio writer does.
class ChunkWriter final : public MSADPCM::IEncoderObserver {
 public:
  explicit ChunkWriter(AVI20::Write::MediaStreamWriter stream) : _Stream(stream) {}
  void OnMSADPCMBlockEncoded(const std::uint8_t* block, int size) override {
    // WriteFrame is evaluated first, so every block is still written after a failure, while _Good
    // stays false once any write fails.
    _Good = _Stream.WriteFrame(block, unsigned(size), true) && _Good;
  }
  bool Good() const { return _Good; }

 private:
  AVI20::Write::MediaStreamWriter _Stream;
  bool _Good = true;
};

// Sound is handed to the encoder in pieces of this many frames, the size of
// the recorder's sound accumulator.
constexpr std::size_t kFramesPerHandOver = 16384;

// The stream's chunks, then the finished indexes; the status of finalising.
AVI20::Write::Status EncodeInto(std::iostream& file, const PcmSound& sound, bool& chunksGood) {
  AVI20::Write::Stream stream(file);
  AVI20::Write::Writer writer(stream);
  const MSADPCM::WAVEFORMATEX_ADPCM format(sound.sampleRate, sound.channels);
  ChunkWriter chunks(writer.AddMediaStream(AVI20::WaveFormatEx(&format, sizeof format)));
  writer.Start();

  MSADPCM::Encoder encoder(format, &chunks);
  // piece counts int16 samples, 16384 frames x channels (32768 for stereo), so n x 2 bytes never
  // exceed 65536 and fit the int.
  const std::size_t piece = kFramesPerHandOver * std::size_t(sound.channels);
  for (std::size_t at = 0; at < sound.samples.size(); at += piece) {
    const std::size_t n = std::min(piece, sound.samples.size() - at);
    encoder.Encode(sound.samples.data() + at, int(n * 2));
  }
  // Codes the zero-padded partial last block, if any, which then reaches ChunkWriter before the
  // indexes are finalised.
  encoder.Flush();
  chunksGood = chunks.Good();
  return writer.Finalize();
}

}  // namespace

bool CanWriteAdpcm(const PcmSound& sound, std::string& error) {
  const int rate = sound.sampleRate;
  if (rate != 8000 && rate != 11025 && rate != 22050 && rate != 44100)
    return Fail(error, "unsupported sample rate " + std::to_string(rate) +
                           " Hz; MS ADPCM is written at 8000, 11025, 22050 or 44100 Hz");
  if (sound.channels != 1 && sound.channels != 2)
    return Fail(error, "unsupported channel count " + std::to_string(sound.channels) +
                           "; only mono or stereo");
  return true;
}

bool WriteAdpcmAvi(const std::string& path, const PcmSound& sound, std::string& error) {
  if (!CanWriteAdpcm(sound, error)) return false;
  // The stream is opened for both reading and writing because EncodeInto takes an iostream, and
  // trunc empties any existing file.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  if (!file) return Fail(error, "cannot create " + path);
  bool chunksGood = false;
  const AVI20::Write::Status status = EncodeInto(file, sound, chunksGood);
  // Closing first flushes the buffered bytes, so a failed final write shows up in fail() below.
  file.close();
  if (status != AVI20::Write::Status::Ok)
    return Fail(error, "writing " + path + " failed: " + AVI20::Write::StatusText(status));
  if (!chunksGood || file.fail()) return Fail(error, "writing " + path + " failed");
  return true;
}

}  // namespace adpcmbench
