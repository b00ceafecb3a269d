// What the encoding sources and the session controller see of the writers
// of one recording: the video and audio writers and the container that owns
// the file.
#ifndef RECORDING_SRC_WRITER_INTERFACES_H_
#define RECORDING_SRC_WRITER_INTERFACES_H_

#include <stdint.h>

#include <functional>

#include <boost/shared_ptr.hpp>

#include "module/error_code.h"
#include "sdk_util/scoped_ref.h"

class AudioBuffer;
class VideoFrame;

class VideoWriterInterface {
 public:
  virtual ~VideoWriterInterface() = default;
  // Frames in timestamp order, from one thread at a time.
  virtual Result WriteFrame(sdk_util::ScopedRef<VideoFrame> frame) = 0;
  // Once, after the last frame.
  virtual Result Finalize() = 0;
  virtual Result Init() = 0;
};

class AudioWriterInterface {
 public:
  virtual ~AudioWriterInterface() = default;
  virtual Result Init() = 0;
  // Sound buffers in order, from one thread at a time.
  virtual Result WriteBuffer(AudioBuffer& buffer) = 0;
  // Silence in their place: as long as `frames` at the input rate would
  // last, in order with the buffers.
  virtual Result WriteSilence(int64_t frames) = 0;
  // Once, after the last buffer.
  virtual Result Finalize() = 0;
};

class ContainerWriterInterface {
 public:
  virtual ~ContainerWriterInterface() = default;
  // Creates the file and its writers and starts it.
  virtual Result Init() = 0;
  // Finalises the writers, then the file; fails when the file could not be
  // completed, or was completed after a failed write, and then says what
  // it keeps.
  virtual Result Finalize() = 0;
  // A chunk could not be written: the session is over.
  virtual bool WriteFailed() const = 0;
  // While the session is open, from a thread that holds none of the
  // session's locks: hands written bytes that have waited longer than the
  // interval to the file, as the writers do after each chunk, and writes
  // the picture held for the codec's look-ahead once none has followed it
  // for that long. False when that failed, which ends the session as any
  // failed write does.
  virtual bool HandOverIfDue() = 0;
  // After a failed Init: closes the file and removes it.
  virtual void Discard() = 0;
  // Called once, from the writing thread, when the first chunk of the
  // session could not be written. Set after Init, before the first write.
  virtual void SetFailureListener(std::function<void()> listener) = 0;
  virtual boost::shared_ptr<VideoWriterInterface> video_writer() = 0;
  virtual boost::shared_ptr<AudioWriterInterface> audio_writer() = 0;
};

#endif  // RECORDING_SRC_WRITER_INTERFACES_H_
