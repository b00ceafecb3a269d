#include "avi_writer.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "AVI20/WaveFormatEx.h"
#include "MSADPCM/WAVEFORMATEX_MSADPCM.h"
#include "module/persistent_store.h"
#include "module/timerx.h"
#include "sdk_util/auto_lock.h"

namespace {

// 'jyv2' as the little-endian FourCC the AVI headers hold.
constexpr unsigned int kJyv2 = 'j' | ('y' << 8) | ('v' << 16) | ('2' << 24);
// The longest written bytes wait before they reach the file.
constexpr double kHandOverSeconds = 1.0;
// A stretch without pictures this long is handed over as soon as the
// picture after it comes; a shorter one is not worth a write of its own.
constexpr double kLongGapSeconds = kHandOverSeconds / 4;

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
                                      v.compressionSetting, kLongGapSeconds, failure));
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
  // What the writers have written reaches the file within a second on the
  // module's clock, also on quiet content that fills a block slowly (see
  // HandOverIfDue for a session gone idle).
  writer->SetHandOverInterval(&TimerX::ticks, kHandOverSeconds);
  writer->Start();
  return Result();
}

bool AVIWriter::HandOverIfDue() {
  // The picture the video writer holds back for the codec's look-ahead is
  // written once nothing has followed it for the interval, and handed over
  // with what waits.
  const bool wroteHeld =
      videoWriter && videoWriter->WriteHeldFrameIfTakenBefore(TimerX::ticks() - kHandOverSeconds);
  bool good;
  {
    sdk_util::AutoLock hold(writerLock);
    if (!writer || failure->failed()) return true;
    good = wroteHeld ? writer->HandOver() : writer->HandOverIfDue();
  }
  if (!good) failure->Report();
  return good;
}

Result AVIWriter::Finalize() {
  // A failure met before the file is completed ended the session; one met
  // from here on refused only the last bytes.
  const bool failedBefore = failure->failed();
  // The writers' last chunks go first. A chunk they cannot write is told
  // through `failure`, as during the session; they answer nothing else.
  if (videoWriter) videoWriter->Finalize();
  if (audioWriter) audioWriter->Finalize();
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

std::string AVIWriter::Kept() const {
  const std::vector<AVI20::Write::StreamContents> contents = writer->Contents();
  if (contents.size() != size_t(parameters.has_video()) + size_t(parameters.has_audio()))
    return "what reached the store before";
  std::string kept;
  size_t stream = 0;
  if (parameters.has_video()) {
    const uint64_t pictures = contents[stream++]._Chunks;
    kept = pictures == 0   ? "no picture"
           : pictures == 1 ? "1 picture"
                           : std::to_string(pictures) + " pictures";
  }
  if (parameters.has_audio()) {
    // One ADPCM block a chunk.
    const uint64_t blocks = contents[stream]._Chunks;
    std::string sound = "no sound";
    if (blocks) {
      const AudioTrackParameters& a = parameters.audio[0];
      const MSADPCM::WAVEFORMATEX_ADPCM format(a.outputSampleRate, a.channelCount);
      char text[32];
      std::snprintf(text, sizeof text, "%.2f s of sound",
                    double(blocks) * format.wSamplesPerBlock / a.outputSampleRate);
      sound = text;
    }
    kept += (kept.empty() ? "" : " and ") + sound;
  }
  return kept;
}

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
