/*
 * Builds and reads the four-character codes of chunk ids, whose first character sits in the lowest
 * byte, and derives small RIFF and PCM format values. FCCn writes a stream number into a pattern's
 * '##' half, and StreamIdxFromFCC reads it back from either half.
 */
#include "Utl.h"

#include "Check.h"

namespace AVI20 {

namespace {

// Two '#' characters as one 16-bit half of a FOURCC, compared against either half of a pattern.
constexpr FOURCC kHashPair = FOURCC('#') | FOURCC('#') << 8;

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The two characters of `pair` (first in the low byte) as a hexadecimal
// number, -1 when either is not a digit.
int HexPair(unsigned pair) {
  int high = HexDigit(pair & 0xff);
  int low = HexDigit((pair >> 8) & 0xff);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

FOURCC FCCn(FOURCC pattern, int x) {
  static const char kDigits[] = "0123456789ABCDEF";
  AVI20_CHECK(x >= 0 && x < 256);
  const FOURCC digits =
      FOURCC(std::uint8_t(kDigits[x / 16])) | FOURCC(std::uint8_t(kDigits[x % 16])) << 8;
  // The low half is tried first, so a pattern whose halves are both '##' gets digits only there;
  // e.g. x = 10 turns '##db' into '0Adb' and 'ix##' into 'ix0A'.
  if ((pattern & 0xffff) == kHashPair) return (pattern & 0xffff0000u) | digits;
  if ((pattern >> 16) == kHashPair) return (pattern & 0xffffu) | digits << 16;
  AVI20_CHECK(false);
  return pattern;
}

int StreamIdxFromFCC(FOURCC fcc) {
  const int first = HexPair(fcc & 0xffff);
  const int second = HexPair(fcc >> 16);
  if (first < 0) return second;
  if (second < 0) return first;
  return first < second ? first : second;
}

std::string FCCtoString(FOURCC fcc) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = char((fcc >> (8 * i)) & 0xff);
  return s;
}

// Adding one before clearing bit 0 rounds odd sizes up: 5 gives 6, 6 stays 6.
unsigned long long RiffRound(unsigned long long x) { return (x + 1) & ~1ull; }

WAVEFORMATEX PCMWFX(int sampleRate, int bitsPerSample, int channels) {
  WAVEFORMATEX w{};
  w.wFormatTag = kFormatTagPCM;
  w.nChannels = WORD(channels);
  w.nSamplesPerSec = DWORD(sampleRate);
  w.wBitsPerSample = WORD(bitsPerSample);
  // E.g. 2 channels of 16 bits give 4-byte blocks and, at 44100 Hz, 176400 bytes a second.
  w.nBlockAlign = WORD((channels * bitsPerSample) >> 3);
  w.nAvgBytesPerSec = DWORD(w.nBlockAlign) * DWORD(sampleRate);
  return w;
}

}  // namespace AVI20
