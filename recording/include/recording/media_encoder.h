// Runs recording sessions on an encoder thread of its own: "beginWrite"
// verifies the parameters, creates the file with its writers and starts the
// encoding source; "endWrite" ends the source and finalises the file. Both
// answer the page with their completions from that thread. One session is
// open at a time. Pictures and sound handed over in messages go to the
// message-fed source of the last session that chose one.
#ifndef RECORDING_MEDIA_ENCODER_H_
#define RECORDING_MEDIA_ENCODER_H_

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "module/error_code.h"
#include "ppapi/cpp/var_array_buffer.h"
#include "ppapi/cpp/var_dictionary.h"
#include "ppapi/utility/completion_callback_factory.h"
#include "ppapi/utility/threading/simple_thread.h"
#include "recording/encoding_parameters.h"
#include "sdk_util/simple_lock.h"

class AudioWriterInterface;
class ContainerWriterInterface;
class EncodingSourceInterface;
class RecordingBufferMessageHandlerInterface;
class VideoWriterInterface;

class MediaEncoder {
 public:
  // Over the current instance (BaseInstance::s_instance_); the thread is
  // not started.
  MediaEncoder();
  // Stops the encoder thread from taking work and joins it, then ends an
  // open session and finalises its file (the recording so far is kept).
  ~MediaEncoder();
  MediaEncoder(const MediaEncoder&) = delete;
  MediaEncoder& operator=(const MediaEncoder&) = delete;

  // "init" starts the thread; false when it runs already or cannot start.
  bool StartThread();

  // Main thread. Each posts its work to the encoder thread, whose half
  // posts the completion; before StartThread they complete at once with a
  // ppapiError.
  void BeginWrite(const EncodingParameters& parameters);
  void EndWrite();

  // Main thread: to the message-fed source of the last session that chose
  // one; success and no effect when there is none.
  Result ReceiveVideoFrame(int width, int height, double timestampMs, pp::VarArrayBuffer& buffer);
  Result ReceiveAudioBuffer(std::vector<pp::VarArrayBuffer>& channels);

  // The message-fed source of the last session that chose one, or empty.
  boost::shared_ptr<RecordingBufferMessageHandlerInterface> buffer_handler();

 private:
  void DoBeginWrite(int32_t result, const EncodingParameters& parameters);
  void DoEndWrite(int32_t result);
  // Opens a session; on failure leaves nothing open and no file behind.
  Result OpenSession(const EncodingParameters& parameters, pp::VarDictionary& data);
  // Ends the open session's source and finalises its file.
  Result CloseSession();
  void ReleaseSession();

  pp::SimpleThread encoderThread;
  std::atomic<bool> threadStarted{false};
  boost::shared_ptr<EncodingSourceInterface> source;
  std::mutex bufferHandlerLock;
  boost::shared_ptr<RecordingBufferMessageHandlerInterface> bufferHandler;
  pp::CompletionCallbackFactory<MediaEncoder, pp::ThreadSafeThreadTraits> factory;
  sdk_util::SimpleLock writerLock;
  boost::shared_ptr<ContainerWriterInterface> container;
  boost::shared_ptr<VideoWriterInterface> videoWriter;
  boost::shared_ptr<AudioWriterInterface> audioWriter;
};

#endif  // RECORDING_MEDIA_ENCODER_H_
