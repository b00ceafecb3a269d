#include "jyv2_video.h"

#include <cstring>
#include <exception>

#include "AVI20/Types.h"
#include "module/persistent_store.h"
#include "module/trace.h"
#include "msadpcm_stream_reader.h"

namespace {

// The reader the player takes sound from: decoded PCM for a Microsoft ADPCM
// stream, the stream itself for anything else (also for no stream).
std::unique_ptr<AVI20::Read::MediaStreamReader> findAudioReader(
    AVI20::Read::MediaStreamReader reader) {
  if (reader.StreamInfo()._WaveFormat._Format.wFormatTag == AVI20::kFormatTagMSADPCM) {
    return std::make_unique<MSADPCMStreamReader>(reader);
  }
  return std::make_unique<AVI20::Read::MediaStreamReader>(reader);
}

// Whether the file starts as a RIFF form of type 'AVI ', as every AVI file
// does. The AVI reader reads anything else as a file without streams.
bool IsAviFile(std::ifstream& file) {
  char head[12] = {};
  const bool read = static_cast<bool>(file.read(head, sizeof head));
  file.clear();
  file.seekg(0);
  return read && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0;
}

}  // namespace

JYV2Video::JYV2Video(const std::string& path) {
  fileStream = OpenStoreFile(path);
  if (!*fileStream) {
    TraceLine("ERROR opening file " + path);
    return;
  }
  // A file that is not an AVI file at all is rejected like unusable headers.
  if (!IsAviFile(*fileStream)) {
    Release();
    return;
  }
  // The AVI reader throws when the headers or a stream's index are unusable
  // (and the allocation of a damaged file's tables may throw); such a file is
  // treated as one that would not open.
  try {
    containerStream = std::make_unique<AVI20::Read::Stream>(*fileStream);
    containerReader = std::make_unique<AVI20::Read::Reader>(*containerStream);
    audioReader = findAudioReader(containerReader->FirstAudioStreamReader());
    videoReader =
        std::make_unique<AVI20::Read::MediaStreamReader>(containerReader->FirstVideoStreamReader());
  } catch (const std::exception&) {
    Release();
    return;
  }
  if (videoReader->IsValid()) {
    decoderPtr = std::make_unique<JYV2VideoDecoder>(*videoReader);
    _VidBuffer = std::make_unique<VideoBuffer>(decoderPtr->frame_size());
  }
}

JYV2Video::~JYV2Video() { Release(); }

void JYV2Video::Release() {
  _VidBuffer.reset();
  decoderPtr.reset();
  audioReader.reset();
  videoReader.reset();
  containerReader.reset();
  containerStream.reset();
  fileStream.reset();
}

double JYV2Video::Duration() const { return containerReader ? containerReader->Duration() : 0.0; }
