/*
 * Names each error code the way the page sees it, and builds Result, which keeps its details in a
 * fixed-size character array, cut to fit without splitting a UTF-8 character.
 */
#include "module/error_code.h"

#include <cstring>

std::string ErrorCodeToString(ErrorCode code) {
  switch (code) {
    case none: return "none";
    case fileIoError: return "fileIoError";
    case ppapiError: return "ppapiError";
    case parameterError: return "parameterError";
    case videoWriterError: return "videoWriterError";
    case playbackError: return "playbackError";
    case unknownError: return "unknownError";
    case internalError: return "internalError";
  }
  // Reached only for values outside the enumeration.
  return "unknownError";
}

Result::Result() : code(0), details{} {}

Result::Result(int32_t result_code, const std::string& text) : code(result_code), details{} {
  // One byte of the array is kept for the terminating NUL.
  size_t length = std::min(text.size(), sizeof details - 1);
  if (length < text.size()) {
    // Cutting before a continuation byte would split a character: cut before
    // the character's lead byte instead.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  // For example, if the limit falls on the second byte of a two-byte "é", the length backs up to
  // the lead byte, and the whole character is dropped.
  std::memcpy(details, text.data(), length);
  details[length] = '\0';
}
