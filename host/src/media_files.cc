/*
 * Writes BGRA pixels as a picture file and 16-bit samples as a WAV file, each through SaveFile. A
 * path ending in ".png" gets a PNG whose image data is held in uncompressed stored deflate blocks;
 * any other path gets a binary PPM. Both formats take the same RGB rows, and for PNG each row is
 * led by a filter byte.
 */
#include "host/media_files.h"

#include <string>

#include "host/encodings.h"
#include "host/own_output.h"

namespace host {

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void PutBigEndian(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

void PutLittleEndian(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

// The checksum covers the type and the data but not the length, so those two are gathered into one
// buffer first.
void PutChunk(std::vector<uint8_t>* png, const char type[5], const std::vector<uint8_t>& data) {
  PutBigEndian(png, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png->insert(png->end(), typed.begin(), typed.end());
  PutBigEndian(png, Crc32(typed.data(), typed.size()));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<uint8_t> ZlibStored(const std::vector<uint8_t>& raw) {
  // Each block holds at most 65535 bytes and is headed by a last-block flag, its length, and the
  // length's complement in little-endian order, so 100000 bytes become blocks of 65535 and 34465.
  // Because the loop runs at least once, empty input still makes one empty last block.
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t offset = 0;
  do {
    const size_t length = std::min<size_t>(raw.size() - offset, 65535);
    const bool last = offset + length == raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(~length));
    out.push_back(static_cast<uint8_t>(~length >> 8));
    out.insert(out.end(), raw.begin() + offset, raw.begin() + offset + length);
    offset += length;
  } while (offset < raw.size());
  // The Adler-32 of the raw bytes, which ends a zlib stream, written big-endian.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(&out, (b << 16) | a);
  return out;
}

}  // namespace

bool WritePicture(const std::string& path, int width, int height,
                  const std::vector<uint8_t>& bgra) {
  // Reads `bgra` as width × height pixels of four bytes each, row by row, and writes them out as
  // red, green, blue.
  const bool png = EndsWith(path, ".png");
  std::vector<uint8_t> rgb;
  // Three bytes per pixel, plus one filter byte per row.
  rgb.reserve(size_t(width) * size_t(height) * 3 + size_t(height));
  for (int y = 0; y < height; ++y) {
    if (png) rgb.push_back(0);  // filter: none
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = bgra.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
      rgb.insert(rgb.end(), {p[2], p[1], p[0]});
    }
  }
  if (!png) {
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    return SaveFile(path, {{header.data(), header.size()}, {rgb.data(), rgb.size()}});
  }
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBigEndian(&header, static_cast<uint32_t>(width));
  PutBigEndian(&header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
  PutChunk(&out, "IHDR", header);
  PutChunk(&out, "IDAT", ZlibStored(rgb));
  PutChunk(&out, "IEND", {});
  return SaveFile(path, {{out.data(), out.size()}});
}

bool WriteWav(const std::string& path, const std::vector<uint8_t>& samples, uint32_t sample_rate) {
  const uint32_t size = static_cast<uint32_t>(samples.size());
  std::string header = "RIFF";
  // The header after this field is 36 bytes long, so the RIFF size is 36 plus the data.
  PutLittleEndian(&header, 36 + size, 4);
  header += "WAVEfmt ";
  PutLittleEndian(&header, 16, 4);
  PutLittleEndian(&header, 1, 2);  // PCM
  PutLittleEndian(&header, 2, 2);  // stereo
  PutLittleEndian(&header, sample_rate, 4);
  // Bytes per second and per frame for two 16-bit channels: at 48000 Hz these are 192000 and 4.
  PutLittleEndian(&header, sample_rate * 4, 4);
  PutLittleEndian(&header, 4, 2);
  PutLittleEndian(&header, 16, 2);
  header += "data";
  PutLittleEndian(&header, size, 4);
  return SaveFile(path, {{header.data(), header.size()}, {samples.data(), size}});
}

}  // namespace host
