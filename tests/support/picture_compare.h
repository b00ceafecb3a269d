// How close two pictures are, for tests that check decoded or scaled
// pictures against the ones they were made from.
#ifndef TESTS_SUPPORT_PICTURE_COMPARE_H_
#define TESTS_SUPPORT_PICTURE_COMPARE_H_

#include <cstdint>
#include <vector>

namespace vantle_test {

// The PSNR in dB over the R, G and B bytes of two R, G, B, A pictures (every
// fourth byte left out); 99 for equal pictures, 0 when their sizes differ or
// they are empty.
double RgbPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace vantle_test

#endif  // TESTS_SUPPORT_PICTURE_COMPARE_H_
