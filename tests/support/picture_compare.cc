/*
 * Scores RGBA buffers by PSNR over colour bytes and builds deterministic busy pictures to feed
 * through coding.
 */
#include "support/picture_compare.h"

#include <cmath>
#include <cstddef>

namespace vantle_test {

double RgbPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  double sum = 0.0;
  size_t count = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Index 3 of every four-byte pixel is alpha, which is left out.
    if (i % 4 == 3) continue;
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
    ++count;
  }
  if (sum == 0.0) return 99.0;
  // A mean squared error of 1 gives 10·log10(65025) ≈ 48.1 dB.
  return 10.0 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

std::vector<uint8_t> BusyPicture(int width, int height, int k) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
      const unsigned cell = unsigned((y / 6) * 997 + (x / 10) * 31 + k * 7919) * 2654435761u;
      // The top three bits pick about three cells in eight as lit; unlit pixels show the gradient.
      const bool lit = (cell >> 29) < 3;
      p[0] = lit ? uint8_t(cell >> 8) : uint8_t(40 + x / 2);
      p[1] = lit ? uint8_t(cell >> 16) : uint8_t(60 + y / 2);
      p[2] = lit ? uint8_t(cell >> 24) : uint8_t(90 + k);
      p[3] = 255;
    }
  }
  return rgba;
}

}  // namespace vantle_test
