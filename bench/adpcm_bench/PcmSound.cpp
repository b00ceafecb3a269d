/*
 * Reads and writes RIFF WAVE files of 16-bit PCM. ReadPcmWav loads the whole file and walks its
 * chunks for the first 'fmt ' and 'data'. CheckFormat then accepts the format and sets rate and
 * channels, and the whole frames of the data are copied. WritePcmWav builds the fixed 44-byte
 * header as eleven 32-bit words and writes it followed by the samples. Both directions copy header
 * words and samples in host byte order.
 */
#include "PcmSound.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Fail.h"

namespace adpcmbench {

namespace {

// The file's little-endian samples and header words are copied as they lie in memory, so the host
// must be little-endian too.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "samples are copied in host byte order");

constexpr std::uint16_t kTagPCM = 1;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM, as its bytes lie in an extensible format chunk.
constexpr std::uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
// p[3] is widened before the shift so that shifting it by 24 does not go through signed int.
std::uint32_t U32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

// The fields lie at these offsets in the chunk: tag 0, channels 2, rate 4, block align 12, bits
// 14. The extensible sub-format sits at 24, hence the 40-byte minimum.
bool CheckFormat(const std::uint8_t* fmt, std::size_t size, PcmSound& sound, std::string& error) {
  if (size < 16) return Fail(error, "the 'fmt ' chunk is too short");
  const std::uint16_t tag = U16(fmt);
  const bool extensiblePcm =
      tag == kTagExtensible && size >= 40 && std::memcmp(fmt + 24, kPcmSubFormat, 16) == 0;
  if (tag != kTagPCM && !extensiblePcm)
    return Fail(error, "not PCM (format tag " + std::to_string(tag) + "); only 16-bit PCM is read");
  const int channels = U16(fmt + 2);
  const std::uint32_t rate = U32(fmt + 4);
  const int bits = U16(fmt + 14);
  if (bits != 16)
    return Fail(error, std::to_string(bits) + "-bit samples; only 16-bit PCM is read");
  if (channels == 0) return Fail(error, "the format declares no channels");
  // The upper bound keeps the rate within PcmSound's int.
  if (rate == 0 || rate > 0x7fffffff)
    return Fail(error, "invalid sample rate " + std::to_string(rate));
  // Samples are copied as packed int16, so each frame must be 2 bytes per channel, for example 4
  // for stereo.
  if (U16(fmt + 12) != 2 * channels)
    return Fail(error, "block align " + std::to_string(U16(fmt + 12)) + " does not match " +
                           std::to_string(channels) + " channels of 16 bits");
  sound.channels = channels;
  sound.sampleRate = int(rate);
  return true;
}

}  // namespace

bool ReadPcmWav(const std::string& path, PcmSound& sound, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot open " + path);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  // Only a stream error counts here; running to the end of the file is expected.
  if (in.bad()) return Fail(error, "cannot read " + path);
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0)
    return Fail(error, path + " is not a RIFF WAVE file");

  const std::uint8_t* fmt = nullptr;
  std::size_t fmtSize = 0;
  const std::uint8_t* data = nullptr;
  std::size_t dataSize = 0;
  // Each chunk is an 8-byte id and size followed by its body, and a trailing fragment shorter than
  // 8 bytes is ignored.
  for (std::size_t pos = 12; pos + 8 <= file.size();) {
    const std::size_t begin = pos + 8;
    // A size past the end (a file cut short, or written to a pipe with the
    // size left open) gets the bytes that are there.
    const std::size_t size = std::min<std::size_t>(U32(&file[pos + 4]), file.size() - begin);
    // The first chunk of each kind wins, and later duplicates are skipped.
    if (!fmt && std::memcmp(&file[pos], "fmt ", 4) == 0) fmt = &file[begin], fmtSize = size;
    if (!data && std::memcmp(&file[pos], "data", 4) == 0) data = &file[begin], dataSize = size;
    // Odd-sized bodies carry a pad byte, so a 5-byte body puts the next chunk 6 bytes on.
    pos = begin + size + (size & 1);
  }
  if (!fmt) return Fail(error, path + " has no 'fmt ' chunk");
  if (!CheckFormat(fmt, fmtSize, sound, error)) return Fail(error, path + ": " + error);
  if (!data) return Fail(error, path + " has no 'data' chunk");

  const std::size_t frameBytes = 2 * std::size_t(sound.channels);
  // A trailing partial frame is dropped: 10 stereo bytes give 2 frames, so 4 samples and 8 bytes
  // are copied.
  sound.samples.resize(dataSize / frameBytes * sound.channels);
  if (!sound.samples.empty()) std::memcpy(sound.samples.data(), data, sound.samples.size() * 2);
  return true;
}

bool WritePcmWav(const std::string& path, const PcmSound& sound, std::string& error) {
  const std::uint64_t dataBytes = sound.samples.size() * 2;
  // The RIFF size field holds 36 + data bytes and must fit in 32 bits.
  if (dataBytes > 0xFFFFFFFFull - 36) return Fail(error, "too much sound for a WAVE file");
  const std::uint16_t blockAlign = std::uint16_t(2 * sound.channels);
  // Words 6 and 9 each pack two 16-bit fields, low half first: tag and channels, then block align
  // and 16 bits per sample. The byte rate is rate x block align.
  const std::uint32_t header[] = {
      0x46464952u,  // "RIFF"
      std::uint32_t(36 + dataBytes),
      0x45564157u,  // "WAVE"
      0x20746d66u,  // "fmt "
      16,
      std::uint32_t(kTagPCM) | std::uint32_t(sound.channels) << 16,
      std::uint32_t(sound.sampleRate),
      std::uint32_t(sound.sampleRate) * blockAlign,
      std::uint32_t(blockAlign) | 16u << 16,
      0x61746164u,  // "data"
      std::uint32_t(dataBytes),
  };
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Fail(error, "cannot create " + path);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(sound.samples.data()), std::streamsize(dataBytes));
  out.close();
  // Checked after close so that a failed flush is reported.
  if (!out) return Fail(error, "cannot write " + path);
  return true;
}

}  // namespace adpcmbench
