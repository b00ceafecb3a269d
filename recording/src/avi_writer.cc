#include "avi_writer.h"

#include <cstdio>
#include <utility>

#include "AVI20/WaveFormatEx.h"
#include "MSADPCM/WAVEFORMATEX_MSADPCM.h"
#include "module/persistent_store.h"

namespace {

// 'jyv2' as the little-endian FourCC the AVI headers hold.
constexpr unsigned int kJyv2 = 'j' | ('y' << 8) | ('v' << 16) | ('2' << 24);

}  // namespace

boost::shared_ptr<AVIWriter> AVIWriter::create(const EncodingParameters& parameters,
                                               sdk_util::SimpleLock* writerLock) {
  return boost::shared_ptr<AVIWriter>(new AVIWriter(parameters, writerLock));
}

AVIWriter::AVIWriter(const EncodingParameters& parameters, sdk_util::SimpleLock* writerLock)
    : path(parameters.fileName),
      parameters(parameters),
      writerLock(writerLock),
      failure(std::make_shared<WriteFailure>()) {}

AVIWriter::~AVIWriter() {
  DetachWriters();
  writer.reset();
  output.reset();
  file.reset();
}

Result AVIWriter::Init() {
  // Finalisation reads the file back through the same stream.
  file = CreateStoreFile(path);
  if (!file->is_open()) return Result(fileIoError, "Could not open file for writing: " + path);
  output.reset(new AVI20::Write::Stream(*file));
  writer.reset(new AVI20::Write::Writer(*output));

  if (parameters.has_video()) {
    const VideoTrackParameters& v = parameters.video[0];
    AVI20::Write::MediaStreamWriter stream =
        writer->AddMediaStream(v.width, v.height, 24, kJyv2, 0, v.fps);
    videoWriter.reset(new VideoWriter(v.width, v.height, v.fps, v.keyframeRate, stream, writerLock,
                                      v.compressionSetting, failure));
    const Result r = videoWriter->Init();
    if (r.code != 0) return r;
  }
  if (parameters.has_audio()) {
    const AudioTrackParameters& a = parameters.audio[0];
    const MSADPCM::WAVEFORMATEX_ADPCM format(a.outputSampleRate, a.channelCount);
    AVI20::Write::MediaStreamWriter stream =
        writer->AddMediaStream(AVI20::WaveFormatEx(&format, sizeof format));
    audioWriter.reset(new AudioWriter(a.inputSampleRate, a.outputSampleRate, a.bitDepth,
                                      a.channelCount, stream, writerLock, failure));
    const Result r = audioWriter->Init();
    if (r.code != 0) return r;
  }
  writer->Start();
  return Result();
}

Result AVIWriter::Finalize() {
  // A failure met before the file is completed ended the session; one met
  // from here on refused only the last bytes.
  const bool failedBefore = failure->failed();
  // A writer that could not write completes nothing more, but the file is
  // still completed from what reached it.
  if (videoWriter) {
    const Result r = videoWriter->Finalize();
    if (r.code != 0) return r;
  }
  if (audioWriter) {
    const Result r = audioWriter->Finalize();
    if (r.code != 0) return r;
  }
  const AVI20::Write::Status status = writer->Finalize();
  const std::string kept = Kept();
  DetachWriters();
  writer.reset();
  const bool flushed = output->Flush();
  output.reset();
  file->close();
  if (failedBefore) {
    return Result(fileIoError, "Could not write to the recording file " + path +
                                   "; the recording ended there and keeps " + kept);
  }
  const bool refused =
      failure->failed() || status == AVI20::Write::Status::StreamFailed || !flushed || file->fail();
  if (refused) {
    return Result(fileIoError, "Could not complete the recording file " + path +
                                   ": the store refused the last bytes; it keeps " + kept);
  }
  if (status != AVI20::Write::Status::Ok) {
    return Result(fileIoError, "Could not complete the recording file " + path + ": " +
                                   AVI20::Write::StatusText(status));
  }
  return Result();
}

std::string AVIWriter::Kept() const { return "what reached the store before"; }

void AVIWriter::SetFailureListener(std::function<void()> listener) {
  failure->SetListener(std::move(listener));
}

void AVIWriter::DetachWriters() {
  if (videoWriter) videoWriter->DetachStream();
  if (audioWriter) audioWriter->DetachStream();
}

void AVIWriter::Discard() {
  DetachWriters();
  writer.reset();
  output.reset();
  const bool existed = file && file->is_open();
  file.reset();
  if (existed) RemoveStoreFile(path);
}
