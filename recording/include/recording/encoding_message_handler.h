// The recording side's message handler. On the main thread it takes
// "beginWrite", "addMediaStream", "endWrite", "activateMediaStream",
// "receiveFrame" and "receiveAudioBuffer", checks their data, turns the data
// of "beginWrite" into session parameters with their defaults and clamps, and
// hands the work to the MediaEncoder or to the media stream manager of a
// track-fed session.
#ifndef RECORDING_ENCODING_MESSAGE_HANDLER_H_
#define RECORDING_ENCODING_MESSAGE_HANDLER_H_

#include <stdint.h>

#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <boost/weak_ptr.hpp>

#include "module/base_instance.h"
#include "module/error_code.h"
#include "module/thread_check.h"
#include "ppapi/cpp/var_dictionary.h"
#include "ppapi/utility/completion_callback_factory.h"
#include "recording/encoding_parameters.h"
#include "recording/media_encoder.h"

class MediaStreamManager;

// Helpers over capture tracks for a message handler T; the probe behind
// "parseMediaStreams" is defined with the recorder's sources.
template <class T>
struct MediaStreamUtils {
  class ParseCallbackWrapper;
};

class EncodingMessageHandler : public MessageHandlerInterface {
 public:
  explicit EncodingMessageHandler(MediaEncoder& encoder);
  // Clears s_instance_ when it names this handler, so a manager that
  // outlives it no longer reaches it.
  ~EncodingMessageHandler();
  EncodingMessageHandler(const EncodingMessageHandler&) = delete;
  EncodingMessageHandler& operator=(const EncodingMessageHandler&) = delete;

  bool HandleMessage(const std::string& action, const pp::VarDictionary& data) override;

  void BeginWrite(const pp::VarDictionary& data);
  void AddMediaStream(const pp::VarDictionary& data);
  void OnAddMediaStreamComplete(int32_t result);
  void ActivateMediaStream(const std::string& id);
  void EndWrite();
  Result ReceiveFrame(const pp::VarDictionary& data);
  Result ReceiveAudioBuffer(const pp::VarDictionary& data);

  // The session parameters of "beginWrite" data past its first checks (a
  // section and a file name present): every value's type, defaults, clamps
  // and the checks of the sections. A failure is the completion's Result.
  static Result ParseBeginWrite(const pp::VarDictionary& data, EncodingParameters* parameters);

  // What the media stream manager calls, from any thread, on the current
  // handler (nothing without one): its registration, and its removal, which
  // leaves a newer manager in place.
  static void SetMediaStreamManager(const boost::weak_ptr<MediaStreamManager>& manager);
  static void ClearMediaStreamManager(const MediaStreamManager* manager);

  // The current handler, or null. Read and written under s_lock_.
  static EncodingMessageHandler* s_instance_;

 private:
  using Probe = MediaStreamUtils<EncodingMessageHandler>::ParseCallbackWrapper;
  friend struct MediaStreamUtils<EncodingMessageHandler>;

  boost::shared_ptr<MediaStreamManager> LiveManager();
  // The probe's end: continues "beginWrite" with the probed data, or
  // completes it with the probe's failure; then the probe goes.
  void ProbeFinished(Probe* probe, const Result& result, const pp::VarDictionary& data);

  MediaEncoder& encoder;
  // Every action, the probe and the completions run on the page's thread.
  ThreadCheck onMainThread;
  // Guards s_instance_ and every handler's manager reference.
  static std::mutex s_lock_;
  boost::weak_ptr<MediaStreamManager> manager;
  const MediaStreamManager* managerIdentity = nullptr;
  std::list<std::unique_ptr<Probe>> probes;
  pp::CompletionCallbackFactory<EncodingMessageHandler, pp::ThreadSafeThreadTraits> factory;
};

#endif  // RECORDING_ENCODING_MESSAGE_HANDLER_H_
