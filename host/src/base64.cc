/*
 * Converts bytes to and from base64 text. Encoding turns each three-byte group into four
 * characters and pads a short last group with '='. Decoding gathers six bits per character and
 * emits a byte each time eight have built up.
 */
#include "host/encodings.h"

namespace host {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int ValueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(const uint8_t* bytes, size_t size) {
  std::string text;
  // Four characters per started group of three, so 5 bytes reserve 8.
  text.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t group = (uint32_t{bytes[i]} << 16) |
                           (i + 1 < size ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (i + 2 < size ? uint32_t{bytes[i + 2]} : 0);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += i + 1 < size ? kAlphabet[(group >> 6) & 63] : '=';
    text += i + 2 < size ? kAlphabet[group & 63] : '=';
  }
  return text;
}

// Skips whitespace and accepts padding only at the end. Leftover bits must be zero, so "QQ=="
// yields one byte while "QR==" is refused.
bool Base64Decode(const std::string& text, std::vector<uint8_t>* bytes) {
  bytes->clear();
  uint32_t group = 0;
  int bits = 0;
  size_t padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = ValueOf(c);
    if (value < 0 || padding) return false;  // data after padding
    group = (group << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes->push_back(static_cast<uint8_t>(group >> bits));
    }
  }
  // Leftover bits must be zero padding of a final partial group.
  return padding <= 2 && bits < 6 && (group & ((1u << bits) - 1)) == 0;
}

}  // namespace host
