#include "jyv2_video.h"

#include <cstdint>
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

// What the start of a file says of it.
struct FileHead {
  // Whether it starts as a RIFF form of type 'AVI ', as every AVI file does.
  // The AVI reader reads anything else as a file without streams.
  bool avi = false;
  // Whether the file is shorter than its first RIFF says: a finished
  // recording cut short. (A session that never ended leaves the size 0.)
  bool cut = false;
};

FileHead ReadHead(std::ifstream& file) {
  FileHead head;
  unsigned char bytes[12] = {};
  const bool read = static_cast<bool>(file.read(reinterpret_cast<char*>(bytes), sizeof bytes));
  head.avi = read && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "AVI ", 4) == 0;
  if (head.avi) {
    const uint64_t riffSize = uint64_t(bytes[4]) | uint64_t(bytes[5]) << 8 |
                              uint64_t(bytes[6]) << 16 | uint64_t(bytes[7]) << 24;
    file.seekg(0, std::ios::end);
    const std::streamoff fileSize = file.tellg();
    head.cut = fileSize >= 0 && 8 + riffSize > uint64_t(fileSize);
  }
  file.clear();
  file.seekg(0);
  return head;
}

bool HasChunks(const AVI20::Read::MediaStreamReader& reader) { return reader.NumFrames() > 0; }

// Whether a stream's header says it has chunks.
bool PromisesChunks(const AVI20::Read::MediaStreamReader& reader) {
  return reader.StreamInfo()._StreamHeader.dwLength > 0;
}

}  // namespace

JYV2Video::JYV2Video(const std::string& path) {
  fileStream = OpenStoreFile(path);
  if (!*fileStream) {
    TraceLine("ERROR opening file " + path);
    return;
  }
  const FileHead head = ReadHead(*fileStream);
  // A file that is not an AVI file at all is rejected like unusable headers.
  if (!head.avi) {
    Release();
    return;
  }
  // The AVI reader throws when the headers or a stream's index are unusable
  // (and the allocation of a damaged file's tables may throw); such a file is
  // treated as one that would not open.
  try {
    containerStream = std::make_unique<AVI20::Read::Stream>(*fileStream);
    containerReader = std::make_unique<AVI20::Read::Reader>(*containerStream);
    const AVI20::Read::MediaStreamReader video = containerReader->FirstVideoStreamReader();
    const AVI20::Read::MediaStreamReader audio = containerReader->FirstAudioStreamReader();
    audioReader = findAudioReader(audio);
    videoReader = std::make_unique<AVI20::Read::MediaStreamReader>(video);
    // A file that holds not one whole chunk of those its head or its stream
    // headers promise (a finished recording cut before its first chunk) is
    // rejected, as an unfinished one without a whole chunk is. A recording
    // ended with nothing in it promises nothing and opens, empty.
    if (!HasChunks(video) && !HasChunks(audio) &&
        (head.cut || PromisesChunks(video) || PromisesChunks(audio))) {
      Release();
      return;
    }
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
