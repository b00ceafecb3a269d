/*
 * Computes a table-driven checksum with one lookup per byte. The table is built on the first call,
 * and passing an earlier result as `crc` continues it over more bytes.
 */
#include "host/encodings.h"

namespace host {

uint32_t Crc32(const uint8_t* bytes, size_t size, uint32_t crc) {
  static const auto table = [] {
    struct Table {
      uint32_t entries[256];
    } t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t.entries[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table.entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace host
