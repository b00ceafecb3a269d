// Pictures for tests that record and read back, and how close two pictures
// are, for tests that check decoded or scaled pictures against the ones
// they were made from.
#ifndef TESTS_SUPPORT_PICTURE_COMPARE_H_
#define TESTS_SUPPORT_PICTURE_COMPARE_H_

#include <cstdint>
#include <vector>

namespace vantle_test {

// The PSNR in dB over the R, G and B bytes of two R, G, B, A pictures (every
// fourth byte left out); 99 for equal pictures, 0 when their sizes differ or
// they are empty.
double RgbPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// Picture k of a sequence, as R, G, B, A bytes: a gradient under cells of
// colours that change with k, busy enough that every coded frame is large
// and two pictures of a sequence are told apart.
std::vector<uint8_t> BusyPicture(int width, int height, int k);

}  // namespace vantle_test

#endif  // TESTS_SUPPORT_PICTURE_COMPARE_H_
