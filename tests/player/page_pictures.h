// Pictures as the page sees them in the player's end-to-end tests: a grabbed
// frame's bytes, and a picture scaled as the player scales.
#ifndef TESTS_PLAYER_PAGE_PICTURES_H_
#define TESTS_PLAYER_PAGE_PICTURES_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/encodings.h"
#include "module/bitmap_32.h"
#include "module/image_utils.h"

namespace player_test {

// R, G, B, A bytes of a grabbed frame as the page received it.
inline std::vector<uint8_t> FrameData(const nlohmann::json& reply) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(host::Base64Decode(reply["data"]["frameData"]["$ab"].get<std::string>(), &bytes));
  EXPECT_EQ(bytes.size(), reply["data"]["frameData"]["byteLength"].get<size_t>());
  return bytes;
}

// An R, G, B, A picture scaled bilinearly, as the player scales.
inline std::vector<uint8_t> Scaled(const std::vector<uint8_t>& rgba, pp::Size from, pp::Size to) {
  Bitmap32 source(from), target(to);
  std::memcpy(source.pixels(), rgba.data(), rgba.size());
  ImageUtils::BilinearResize(source, target);
  return std::vector<uint8_t>(target.pixels(), target.pixels() + 4 * to.width() * to.height());
}

}  // namespace player_test

#endif  // TESTS_PLAYER_PAGE_PICTURES_H_
