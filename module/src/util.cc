/*
 * Checks page dictionaries for required keys, reads a store file whole into an array buffer, and
 * parses integers and delimited command strings.
 */
#include "module/util.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "module/persistent_store.h"
#include "module/trace.h"

std::string EnsureKeys(const pp::VarDictionary& data, const char* key1, const char* key2,
                       const char* key3, const char* key4, const char* key5, const char* key6,
                       const char* key7, const char* key8, const char* key9) {
  for (const char* key : {key1, key2, key3, key4, key5, key6, key7, key8, key9}) {
    if (key && !data.HasKey(key)) return key;
  }
  return std::string();
}

pp::VarArrayBuffer ReadFileIntoVarArrayBuffer(const std::string& path) {
  const std::unique_ptr<std::ifstream> opened = OpenStoreFile(path);
  std::ifstream& file = *opened;
  if (file) {
    // The size comes from seeking to the end, and the stream is then rewound for the read.
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    // A failed tellg yields -1, and a size above UINT32_MAX does not fit the buffer's 32-bit
    // length; both cases fall through to the error line.
    if (size >= 0 && static_cast<unsigned long long>(size) <= UINT32_MAX) {
      pp::VarArrayBuffer buffer(static_cast<uint32_t>(size));
      char* bytes = static_cast<char*>(buffer.Map());
      // A buffer that could not be mapped, or a short read, also ends in the empty buffer; the
      // buffer is unmapped before either return.
      if (bytes && buffer.ByteLength() == static_cast<uint32_t>(size) && file.read(bytes, size)) {
        buffer.Unmap();
        return buffer;
      }
      buffer.Unmap();
    }
  }
  // Every failure writes this same line, not only a missing file.
  TraceLine("ERROR: " + path + " doesn't exist");
  return pp::VarArrayBuffer();
}

int ToInt(const std::string& text) {
  // strtol stops at the first character that is not a digit, so "42px" gives 42 and "px" gives 0;
  // values outside the long range come back as LONG_MAX or LONG_MIN and then saturate as well.
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

ParsedCommand ParseCommandString(const std::string& text, char delimiter) {
  ParsedCommand parsed;
  size_t start = 0;
  bool first = true;
  // Using <= lets the piece after the last delimiter be taken before start moves past the end.
  while (start <= text.size()) {
    size_t end = text.find(delimiter, start);
    if (end == std::string::npos) end = text.size();
    // Adjacent delimiters produce empty pieces, which are skipped: "seek,,5" split at ',' gives
    // the command "seek" and the single argument "5".
    if (end > start) {
      std::string piece = text.substr(start, end - start);
      if (first) {
        parsed.command = std::move(piece);
        first = false;
      } else {
        parsed.arguments.push_back(std::move(piece));
      }
    }
    start = end + 1;
  }
  return parsed;
}
