// Byte encodings the host program prints and reads: base64, SHA-256 and
// CRC-32.
#ifndef HOST_ENCODINGS_H_
#define HOST_ENCODINGS_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace host {

std::string Base64Encode(const uint8_t* bytes, size_t size);
// False on a character outside the alphabet or a malformed end. Whitespace
// is skipped.
bool Base64Decode(const std::string& text, std::vector<uint8_t>* bytes);

// Lower-case hexadecimal digest.
std::string Sha256Hex(const uint8_t* bytes, size_t size);

// The CRC-32 of zlib and PNG; `crc` continues an earlier value.
uint32_t Crc32(const uint8_t* bytes, size_t size, uint32_t crc = 0);

}  // namespace host

#endif  // HOST_ENCODINGS_H_
