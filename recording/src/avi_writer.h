// The container of one recording: creates the file, puts the AVI writer on
// it with the video stream ("jyv2") and then the sound stream (MS ADPCM) as
// the session has them, each with its writer, and at the end finalises the
// writers and then the file. Written bytes reach the file within a second
// of TimerX::ticks, so a process killed mid-session loses at most that.
#ifndef RECORDING_SRC_AVI_WRITER_H_
#define RECORDING_SRC_AVI_WRITER_H_

#include <stdint.h>

#include <fstream>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "AVI20/Write/Stream.h"
#include "AVI20/Write/Writer.h"
#include "audio_writer.h"
#include "recording/encoding_parameters.h"
#include "sdk_util/simple_lock.h"
#include "video_writer.h"
#include "write_failure.h"
#include "writer_interfaces.h"

class AVIWriter : public ContainerWriterInterface {
 public:
  // `parameters.fileName` is the full module path ("/persistent/...").
  static boost::shared_ptr<AVIWriter> create(const EncodingParameters& parameters,
                                             sdk_util::SimpleLock* writerLock);
  AVIWriter(const EncodingParameters& parameters, sdk_util::SimpleLock* writerLock);
  ~AVIWriter() override;

  Result Init() override;
  // After a failed write: completes the file in the space it reserved and
  // answers with a fileIoError that says what the file keeps.
  Result Finalize() override;
  bool WriteFailed() const override { return failure->failed(); }
  bool HandOverIfDue() override;
  void Discard() override;
  void SetFailureListener(std::function<void()> listener) override;
  boost::shared_ptr<VideoWriterInterface> video_writer() override { return videoWriter; }
  boost::shared_ptr<AudioWriterInterface> audio_writer() override { return audioWriter; }

  // For tests: the writes to the store the file has taken so far, each a
  // full block or a hand-over of what waited; 0 once the file is complete.
  uint64_t WritesToStore() const { return output ? output->HandOvers() : 0; }

 private:
  // Before the AVI writer goes: no writer keeps a handle into it.
  void DetachWriters();
  // After Finalize: what the completed file keeps, as "12 pictures and
  // 1.25 s of sound".
  std::string Kept() const;

  // Destroyed in reverse: the AVI writer before the stream wrapper before
  // the file.
  std::string path;
  std::unique_ptr<std::fstream> file;
  std::unique_ptr<AVI20::Write::Stream> output;
  std::unique_ptr<AVI20::Write::Writer> writer;
  EncodingParameters parameters;
  boost::shared_ptr<AudioWriter> audioWriter;
  boost::shared_ptr<VideoWriter> videoWriter;
  sdk_util::SimpleLock* writerLock;
  std::shared_ptr<WriteFailure> failure;
};

#endif  // RECORDING_SRC_AVI_WRITER_H_
