// Error codes as the page sees them, and the status value the module's
// operations return instead of throwing.
#ifndef MODULE_ERROR_CODE_H_
#define MODULE_ERROR_CODE_H_

#include <stdint.h>

#include <string>

enum ErrorCode : int32_t {
  none = 0,
  fileIoError = 1,
  ppapiError = 2,
  parameterError = 3,
  videoWriterError = 4,
  playbackError = 5,
  unknownError = 6,
  internalError = 7,
};

// The enumerator's name for 0 to 7, "unknownError" for any other value.
std::string ErrorCodeToString(ErrorCode code);

// A code and a text of at most 255 bytes, kept in a terminated 256-byte
// buffer. A longer text is cut after its 255th byte, or before it when that
// would split a UTF-8 character.
struct Result {
  Result();  // success: code 0, empty details
  Result(int32_t code, const std::string& text);

  int32_t code;
  char details[256];
};

#endif  // MODULE_ERROR_CODE_H_
