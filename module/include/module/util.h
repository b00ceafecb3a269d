// Dictionary-key checks and small text and file helpers.
#ifndef MODULE_UTIL_H_
#define MODULE_UTIL_H_

#include <string>
#include <vector>

#include "ppapi/cpp/var_array_buffer.h"
#include "ppapi/cpp/var_dictionary.h"

// The first of the named keys (null names skipped) that `data` lacks, or ""
// when it has them all. A key whose value is null counts as present.
std::string EnsureKeys(const pp::VarDictionary& data, const char* key1 = nullptr,
                       const char* key2 = nullptr, const char* key3 = nullptr,
                       const char* key4 = nullptr, const char* key5 = nullptr,
                       const char* key6 = nullptr, const char* key7 = nullptr,
                       const char* key8 = nullptr, const char* key9 = nullptr);

// The whole file in an array buffer; an empty one (and a line on the trace
// stream) when it cannot be opened or is larger than an array buffer holds.
pp::VarArrayBuffer ReadFileIntoVarArrayBuffer(const std::string& path);

// The decimal integer at the start of the text (after blanks, with a sign),
// saturated to the int range; 0 when there is none.
int ToInt(const std::string& text);

struct ParsedCommand {
  std::string command;
  std::vector<std::string> arguments;
};
// Splits at every delimiter, skipping empty pieces: the first piece is the
// command, the rest its arguments.
ParsedCommand ParseCommandString(const std::string& text, char delimiter);

#endif  // MODULE_UTIL_H_
