// Runs recording sessions on an encoder thread of its own: "beginWrite"
// verifies the parameters, creates the file with its writers and starts the
// encoding source; "endWrite" ends the source and finalises the file. Both
// answer the page with their completions from that thread. One session is
// open at a time. Pictures and sound handed over in messages after a
// "beginWrite" go to that session's message-fed source, made when the command
// arrives so that nothing sent before the session has opened is lost. A
// session whose file refuses a write is over at once: a "beginWrite" sent
// after that is taken; the file is completed from what reached it, and then
// one error message tells the page what it keeps, as its "endWrite" does.
#ifndef RECORDING_MEDIA_ENCODER_H_
#define RECORDING_MEDIA_ENCODER_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "module/error_code.h"
#include "module/thread_check.h"
#include "ppapi/cpp/var_array_buffer.h"
#include "ppapi/cpp/var_dictionary.h"
#include "ppapi/utility/completion_callback_factory.h"
#include "ppapi/utility/threading/simple_thread.h"
#include "recording/encoding_parameters.h"
#include "sdk_util/simple_lock.h"

class AudioWriterInterface;
class BufferMessageEncodingSource;
class ContainerWriterInterface;
class EncodingSourceInterface;
class RecordingBufferMessageHandlerInterface;
class TrackRequestRegistry;
class VideoWriterInterface;

class MediaEncoder {
 public:
  // Makes the container of a session (on the encoder thread).
  using ContainerFactory = std::function<boost::shared_ptr<ContainerWriterInterface>(
      const EncodingParameters& parameters, sdk_util::SimpleLock* writerLock)>;

  // Over the current instance (BaseInstance::s_instance_); the thread is
  // not started. Sessions write AVI files, unless a test makes their
  // containers.
  explicit MediaEncoder(ContainerFactory makeContainer = ContainerFactory());
  // Stops the encoder thread from taking work and joins it, then ends an
  // open session and finalises its file (the recording so far is kept).
  ~MediaEncoder();
  MediaEncoder(const MediaEncoder&) = delete;
  MediaEncoder& operator=(const MediaEncoder&) = delete;

  // "init" starts the thread; false when it runs already or cannot start.
  bool StartThread();

  // Main thread. Each posts its work to the encoder thread, whose half
  // posts the completion; before StartThread they complete at once with a
  // ppapiError, and a "beginWrite" while a session is open (or being
  // opened) with a videoWriterError (see RefuseWhileOpen).
  void BeginWrite(const EncodingParameters& parameters);
  void EndWrite();

  // Main thread: a "beginWrite" has been accepted and neither ended by
  // "endWrite" nor refused, nor has its session failed.
  bool SessionOpen() const;
  // Main thread, while SessionOpen(): answers a further "beginWrite" with a
  // refusal from the encoder thread, in order with the work queued there.
  void RefuseWhileOpen();

  // Main thread: to the message-fed source of the last accepted
  // "beginWrite"; success and no effect when there is none or it has ended.
  Result ReceiveVideoFrame(int width, int height, double timestampMs, pp::VarArrayBuffer& buffer);
  Result ReceiveAudioBuffer(std::vector<pp::VarArrayBuffer>& channels);

  // The message-fed source of the last accepted "beginWrite", or empty.
  boost::shared_ptr<RecordingBufferMessageHandlerInterface> buffer_handler();

  // The requests at capture tracks of every session, for the probe.
  const std::shared_ptr<TrackRequestRegistry>& track_requests() const { return trackRequests; }

 private:
  // One accepted "beginWrite", as the main thread follows it.
  struct Ticket {
    // Set on the encoder thread when its session was refused, and by the
    // writing thread when a write into its file failed.
    std::atomic<bool> over{false};
    // Main thread only: "endWrite" has been sent after it.
    bool endSent = false;
    // The message-fed source made for it; empty for a track-fed session.
    boost::shared_ptr<BufferMessageEncodingSource> messageSource;
  };

  void DoBeginWrite(int32_t result, const EncodingParameters& parameters,
                    const boost::shared_ptr<Ticket>& ticket);
  void DoEndWrite(int32_t result);
  void DoRefuseWhileOpen(int32_t result);
  // A write into the session of `ticket` failed: ends it at once and tells
  // the page what the file keeps.
  void DoSessionFailed(int32_t result, const boost::weak_ptr<Ticket>& ticket);
  // While the session of `ticket` is open, every check interval: hands what
  // has waited too long to the file, so a session gone idle keeps it too,
  // and tells the page of an overflow it has not heard of once a status is
  // due, so one that sent nothing after it hears of it too.
  void ScheduleHandOverCheck(const boost::weak_ptr<Ticket>& ticket);
  void DoHandOverCheck(int32_t result, const boost::weak_ptr<Ticket>& ticket);
  // Opens a session; on failure leaves nothing open and no file behind.
  Result OpenSession(const EncodingParameters& parameters, const boost::shared_ptr<Ticket>& ticket,
                     pp::VarDictionary& data);
  // Ends the open session's source and finalises its file. `writeFailed`:
  // a write had failed before the file was completed, and the page has not
  // heard of it yet.
  Result CloseSession(bool* writeFailed);
  // Lets go of everything the session made.
  void ReleaseSession();

  const ContainerFactory makeContainer;
  pp::SimpleThread encoderThread;
  std::atomic<bool> threadStarted{false};
  // The page's thread, and the encoder thread until the destructor has
  // joined it and takes over what is left.
  ThreadCheck onMainThread;
  ThreadCheck onEncoderThread;
  bool encoderJoined = false;
  // Made with the encoder, so it outlives every session and probe; the
  // track requests of all sessions are listed there.
  const std::shared_ptr<TrackRequestRegistry> trackRequests;
  boost::shared_ptr<EncodingSourceInterface> source;
  // Main thread: the last accepted "beginWrite".
  boost::shared_ptr<Ticket> mainTicket;
  std::mutex bufferHandlerLock;
  boost::shared_ptr<RecordingBufferMessageHandlerInterface> bufferHandler;
  // Encoder thread: the open session's ticket, and the failure that ended
  // the last one before its "endWrite".
  boost::shared_ptr<Ticket> openTicket;
  Result endedByFailure;
  pp::CompletionCallbackFactory<MediaEncoder, pp::ThreadSafeThreadTraits> factory;
  sdk_util::SimpleLock writerLock;
  boost::shared_ptr<ContainerWriterInterface> container;
  boost::shared_ptr<VideoWriterInterface> videoWriter;
  boost::shared_ptr<AudioWriterInterface> audioWriter;
};

#endif  // RECORDING_MEDIA_ENCODER_H_
