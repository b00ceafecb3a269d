// The two faces of an encoding source: every source starts and ends with its
// session; the message-fed one also takes the pictures and sound the page
// hands over.
#ifndef RECORDING_SRC_ENCODING_SOURCE_INTERFACES_H_
#define RECORDING_SRC_ENCODING_SOURCE_INTERFACES_H_

#include <vector>

#include "module/error_code.h"
#include "ppapi/cpp/var_array_buffer.h"
#include "recording/encoding_parameters.h"

class EncodingSourceInterface {
 public:
  virtual ~EncodingSourceInterface() = default;
  // On the encoder thread, once the file has started.
  virtual Result Start(const EncodingParameters& parameters) = 0;
  // On the encoder thread (or at tear-down on the main thread): stops taking
  // input and returns once everything taken has reached the writers.
  virtual Result End() = 0;
};

class RecordingBufferMessageHandlerInterface {
 public:
  virtual ~RecordingBufferMessageHandlerInterface() = default;
  // On the main thread. A failed Result is the page's to hear; input after
  // End is ignored with success. The time stamp is in milliseconds, with
  // its fraction.
  virtual Result ReceiveVideoFrame(int width, int height, double timestampMs,
                                   pp::VarArrayBuffer& buffer) = 0;
  virtual Result ReceiveAudioBuffer(std::vector<pp::VarArrayBuffer>& channels) = 0;
};

#endif  // RECORDING_SRC_ENCODING_SOURCE_INTERFACES_H_
