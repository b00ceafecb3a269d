#include "jyv2_video.h"

#include <exception>

#include "AVI20/Types.h"
#include "module/trace.h"
#include "msadpcm_stream_reader.h"
#include "nacl_io/host_path.h"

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

}  // namespace

JYV2Video::JYV2Video(const std::string& path) {
  fileStream = std::make_unique<std::ifstream>(nacl_io_stub::HostPath(path), std::ios::binary);
  if (!*fileStream) {
    trace << "ERROR opening file " << path << std::endl;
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
