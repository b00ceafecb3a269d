#include "recording/media_encoder.h"

#include <utility>

#include "avi_writer.h"
#include "buffer_message_encoding_source.h"
#include "encoding_source_interfaces.h"
#include "media_stream_manager.h"
#include "media_streams_encoding_source.h"
#include "module/base_instance.h"
#include "module/log.h"
#include "module/messages.h"
#include "module/persistent_store.h"
#include "parameter_verifier.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/var_dictionary.h"
#include "writer_interfaces.h"

namespace {

Log s_log("MediaEncoder");

const char kNoWriter[] = "endWrite sent with no writer configured.";
const char kSessionOpen[] = "beginWrite sent while a recording is open; send endWrite first";
const char kNotStarted[] = " sent before init: the encoder thread is not running";
const char kNotPosted[] = "Could not post the work to the encoder thread";
const char kCannotOpen[] = "Could not open file for writing: ";
const char kPreviousUnanswered[] =
    "beginWrite sent before the previous beginWrite was answered; send it again";
// How often an open session is looked at: its written bytes, and an
// overflow its page has not heard of (real time; the intervals they may
// wait are counted on the module's clock).
constexpr int64_t kHandOverCheckMs = 100;

bool HasTrack(const EncodingParameters& parameters) {
  if (parameters.has_video() && !parameters.video[0].mediaStreamTrack.is_undefined()) return true;
  return parameters.has_audio() && !parameters.audio[0].mediaStreamTrack.is_undefined();
}

}  // namespace

// Session work runs on the encoder thread, and in the destructor once it has
// joined that thread.
#define CHECK_ENCODER_THREAD()                                \
  do {                                                        \
    if (!encoderJoined) VANTLE_CHECK_THREAD(onEncoderThread); \
  } while (0)

MediaEncoder::MediaEncoder(ContainerFactory makeContainer)
    : makeContainer(std::move(makeContainer)),
      encoderThread(pp::InstanceHandle(BaseInstance::s_instance_)),
      trackRequests(std::make_shared<TrackRequestRegistry>()),
      factory(this) {}

MediaEncoder::~MediaEncoder() {
  // A session start or end in progress completes; nothing queued after it
  // runs. The open session is then closed here, on the destroying thread.
  encoderThread.Join();
  encoderJoined = true;
  if (container) {
    bool writeFailed = false;
    const Result r = CloseSession(&writeFailed);
    if (r.code != 0) s_log.Error(r.details);
    ReleaseSession();
  }
  // Nothing completes on the encoder thread any more.
  trackRequests->AbandonOutstandingRequests();
  factory.CancelAll();
}

bool MediaEncoder::StartThread() {
  if (!encoderThread.Start()) return false;
  threadStarted = true;
  return true;
}

void MediaEncoder::BeginWrite(const EncodingParameters& parameters) {
  VANTLE_CHECK_THREAD(onMainThread);
  s_log.Debug("BeginWrite");
  Result refused;
  if (!threadStarted) {
    refused = Result(ppapiError, std::string(kMessageBeginWrite) + kNotStarted);
  } else if (SessionOpen()) {
    // Answered from the encoder thread, after the work queued there before
    // it; what the page sends goes on to the session it opened.
    RefuseWhileOpen();
    return;
  } else {
    // Made now, so that what the page sends before the session has opened
    // waits in it.
    boost::shared_ptr<Ticket> ticket(new Ticket);
    if (!HasTrack(parameters))
      ticket->messageSource = BufferMessageEncodingSource::CreateWaiting(parameters);
    if (encoderThread.message_loop().PostWork(
            factory.NewCallback(&MediaEncoder::DoBeginWrite, parameters, ticket)) == PP_OK) {
      mainTicket = ticket;
      // The previous source may go with this reference; it joins its
      // threads, so not under the lock.
      boost::shared_ptr<RecordingBufferMessageHandlerInterface> previous = ticket->messageSource;
      {
        std::lock_guard<std::mutex> hold(bufferHandlerLock);
        bufferHandler.swap(previous);
      }
      return;
    }
    refused = Result(ppapiError, kNotPosted);
    if (ticket->messageSource) ticket->messageSource->End();
  }
  pp::VarDictionary data;
  BaseInstance::PostCommandComplete(kMessageBeginWrite, refused, &data);
}

void MediaEncoder::RefuseWhileOpen() {
  VANTLE_CHECK_THREAD(onMainThread);
  if (encoderThread.message_loop().PostWork(
          factory.NewCallback(&MediaEncoder::DoRefuseWhileOpen)) == PP_OK) {
    return;
  }
  pp::VarDictionary data;
  BaseInstance::PostCommandComplete(kMessageBeginWrite, Result(ppapiError, kNotPosted), &data);
}

void MediaEncoder::DoRefuseWhileOpen(int32_t) {
  CHECK_ENCODER_THREAD();
  // The "beginWrite" before it may have been refused meanwhile: this one
  // was sent before that answer, and nothing has been opened for it.
  const Result r = container ? Result(videoWriterError, kSessionOpen)
                             : Result(videoWriterError, kPreviousUnanswered);
  pp::VarDictionary data;
  BaseInstance::PostCommandComplete(kMessageBeginWrite, r, &data);
}

bool MediaEncoder::SessionOpen() const {
  // Main thread only: mainTicket is its own.
  return mainTicket && !mainTicket->endSent && !mainTicket->over.load();
}

void MediaEncoder::EndWrite() {
  VANTLE_CHECK_THREAD(onMainThread);
  s_log.Debug("EndWrite");
  if (mainTicket) mainTicket->endSent = true;
  Result refused;
  if (!threadStarted) {
    refused = Result(ppapiError, std::string(kMessageEndWrite) + kNotStarted);
  } else if (encoderThread.message_loop().PostWork(
                 factory.NewCallback(&MediaEncoder::DoEndWrite)) != PP_OK) {
    refused = Result(ppapiError, kNotPosted);
  } else {
    return;
  }
  BaseInstance::PostCommandComplete(kMessageEndWrite, refused, nullptr);
}

Result MediaEncoder::ReceiveVideoFrame(int width, int height, double timestampMs,
                                       pp::VarArrayBuffer& buffer) {
  VANTLE_CHECK_THREAD(onMainThread);
  boost::shared_ptr<RecordingBufferMessageHandlerInterface> handler = buffer_handler();
  return handler ? handler->ReceiveVideoFrame(width, height, timestampMs, buffer) : Result();
}

Result MediaEncoder::ReceiveAudioBuffer(std::vector<pp::VarArrayBuffer>& channels) {
  VANTLE_CHECK_THREAD(onMainThread);
  boost::shared_ptr<RecordingBufferMessageHandlerInterface> handler = buffer_handler();
  return handler ? handler->ReceiveAudioBuffer(channels) : Result();
}

boost::shared_ptr<RecordingBufferMessageHandlerInterface> MediaEncoder::buffer_handler() {
  std::lock_guard<std::mutex> hold(bufferHandlerLock);
  return bufferHandler;
}

void MediaEncoder::DoBeginWrite(int32_t, const EncodingParameters& parameters,
                                const boost::shared_ptr<Ticket>& ticket) {
  CHECK_ENCODER_THREAD();
  s_log.Debug("DoBeginWrite");
  pp::VarDictionary data;
  Result r =
      container ? Result(videoWriterError, kSessionOpen) : ParameterVerifier::IsValid(parameters);
  if (r.code == 0) r = OpenSession(parameters, ticket, data);
  if (r.code != 0) {
    // What the page sent for the refused session is dropped, and later
    // input is ignored.
    if (ticket->messageSource) ticket->messageSource->End();
    ticket->over = true;
  }
  s_log.Debug("finished initializing write session");
  BaseInstance::PostCommandComplete(kMessageBeginWrite, r, &data);
}

Result MediaEncoder::OpenSession(const EncodingParameters& requested,
                                 const boost::shared_ptr<Ticket>& ticket, pp::VarDictionary& data) {
  CHECK_ENCODER_THREAD();
  EncodingParameters parameters = requested;
  if (ResolveStoreName(requested.fileName, &parameters.fileName) != StoreNameProblem::kNone)
    return Result(fileIoError, kCannotOpen + StorePath(requested.fileName));
  boost::shared_ptr<ContainerWriterInterface> file =
      makeContainer ? makeContainer(parameters, &writerLock)
                    : AVIWriter::create(parameters, &writerLock);
  Result r = file->Init();
  if (r.code != 0) {
    file->Discard();
    return r;
  }
  container = file;
  // The ticket weakly: it holds the message-fed source, whose writers hold
  // the failure record that holds this listener. The session's end is
  // posted before the session is marked over, so that a "beginWrite" which
  // finds it over is queued behind its end. (The ticket is held by the
  // session until its source has ended, which waits for the writing
  // thread, so the lock here never takes the last reference.)
  const boost::weak_ptr<Ticket> failed(ticket);
  container->SetFailureListener([this, failed] {
    encoderThread.message_loop().PostWork(
        factory.NewCallback(&MediaEncoder::DoSessionFailed, failed));
    if (boost::shared_ptr<Ticket> over = failed.lock()) over->over = true;
  });
  videoWriter = container->video_writer();
  audioWriter = container->audio_writer();
  if (parameters.has_video()) {
    data.Set("width", parameters.video[0].width);
    data.Set("height", parameters.video[0].height);
  }

  boost::shared_ptr<EncodingSourceInterface> started;
  if (HasTrack(parameters)) {
    started = MediaStreamsEncodingSource::Create(trackRequests, videoWriter, audioWriter);
  } else {
    ticket->messageSource->Attach(videoWriter, audioWriter);
    started = ticket->messageSource;
  }
  r = started->Start(parameters);
  if (r.code != 0) {
    started->End();
    container->Discard();
    ReleaseSession();
    return r;
  }
  source = started;
  openTicket = ticket;
  endedByFailure = Result();
  ScheduleHandOverCheck(ticket);
  return Result();
}

void MediaEncoder::ScheduleHandOverCheck(const boost::weak_ptr<Ticket>& ticket) {
  encoderThread.message_loop().PostWork(factory.NewCallback(&MediaEncoder::DoHandOverCheck, ticket),
                                        kHandOverCheckMs);
}

void MediaEncoder::DoHandOverCheck(int32_t, const boost::weak_ptr<Ticket>& ticket) {
  CHECK_ENCODER_THREAD();
  // The check ends with its session; a later session has its own.
  if (!container || ticket.lock() != openTicket) return;
  // A page that sent nothing after an overflow hears of it all the same.
  if (openTicket->messageSource) openTicket->messageSource->TellOverflowIfDue();
  // A failure is told to the listener, which ends the session.
  if (container->HandOverIfDue()) ScheduleHandOverCheck(ticket);
}

void MediaEncoder::DoEndWrite(int32_t) {
  CHECK_ENCODER_THREAD();
  s_log.Debug("DoEndWrite");
  if (!container) {
    // A session ended by a failed write answers its "endWrite" with it.
    const Result r =
        endedByFailure.code != 0 ? endedByFailure : Result(videoWriterError, kNoWriter);
    endedByFailure = Result();
    BaseInstance::PostCommandComplete(kMessageEndWrite, r, nullptr);
    return;
  }
  bool writeFailed = false;
  const Result r = CloseSession(&writeFailed);
  // Let go first, so that a page told the recording is complete finds the
  // session's threads and memory gone.
  ReleaseSession();
  // A failed write this "endWrite" came before is told as DoSessionFailed
  // would have told it.
  if (writeFailed) BaseInstance::PostError(static_cast<ErrorCode>(r.code), r.details);
  BaseInstance::PostCommandComplete(kMessageEndWrite, r, nullptr);
}

Result MediaEncoder::CloseSession(bool* writeFailed) {
  CHECK_ENCODER_THREAD();
  Result r = source->End();
  *writeFailed = container->WriteFailed();
  if (r.code == 0) r = container->Finalize();
  return r;
}

void MediaEncoder::DoSessionFailed(int32_t, const boost::weak_ptr<Ticket>& ticket) {
  CHECK_ENCODER_THREAD();
  // The session may have ended since (its "endWrite" then told the
  // failure), and another may have opened.
  if (!container || ticket.lock() != openTicket) return;
  s_log.Debug("DoSessionFailed");
  bool writeFailed = false;
  endedByFailure = CloseSession(&writeFailed);
  openTicket->over = true;
  ReleaseSession();
  // Once the file is complete: what it keeps is known.
  if (endedByFailure.code != 0)
    BaseInstance::PostError(static_cast<ErrorCode>(endedByFailure.code), endedByFailure.details);
}

void MediaEncoder::ReleaseSession() {
  CHECK_ENCODER_THREAD();
  // The source first: it has ended and let go of the writers.
  source.reset();
  videoWriter.reset();
  audioWriter.reset();
  container.reset();
  openTicket.reset();
}
