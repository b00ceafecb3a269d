/*
 * Checks the host's Base64, SHA-256 and CRC-32 helpers against fixed expected values, including
 * Base64 round trips and rejected input.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/encodings.h"

namespace {

// Copies each char as one byte, so the nul byte in a string built with an explicit length is kept.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(EncodingsTest, Base64RoundTripsAndRefusesGarbage) {
  // Plain inputs of 0 to 4 bytes cover each padding case. The last case holds a zero byte and a
  // high byte.
  const struct {
    std::string plain, encoded;
  } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
               {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0\xff\x10", 3), "AP8Q"}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> plain = Bytes(c.plain);
    EXPECT_EQ(host::Base64Encode(plain.data(), plain.size()), c.encoded);
    std::vector<uint8_t> decoded;
    EXPECT_TRUE(host::Base64Decode(c.encoded, &decoded)) << c.encoded;
    EXPECT_EQ(decoded, plain);
  }
  std::vector<uint8_t> decoded;
  // Rejected inputs: characters outside the alphabet, data after padding, a length not a multiple
  // of four, and a last character whose unused low bits are not zero.
  for (const char* bad : {"not base64!", "Zg=a", "Z", "Zh=="}) {
    EXPECT_FALSE(host::Base64Decode(bad, &decoded)) << bad;
  }
}

TEST(EncodingsTest, KnownDigests) {
  const std::vector<uint8_t> abc = Bytes("abc");
  // A null pointer with size 0 must be accepted.
  EXPECT_EQ(host::Sha256Hex(nullptr, 0),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(host::Sha256Hex(abc.data(), abc.size()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::vector<uint8_t> long_text =
      Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
  EXPECT_EQ(host::Sha256Hex(long_text.data(), long_text.size()),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  const std::vector<uint8_t> digits = Bytes("123456789");
  EXPECT_EQ(host::Crc32(digits.data(), digits.size()), 0xCBF43926u);
  // The third argument continues from the CRC of the first four bytes. Chaining 4 and then 5 bytes
  // must equal the value from one pass.
  EXPECT_EQ(host::Crc32(digits.data() + 4, 5, host::Crc32(digits.data(), 4)), 0xCBF43926u);
}

}  // namespace
