#include "content_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace recording_test {

namespace {

struct Rgb {
  int r, g, b;
};

// The bars left to right: white, yellow, cyan, green, magenta, red, blue,
// black, as a decoded picture shows them.
Rgb BarAt(int x, int width) {
  static const Rgb kBars[8] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                               {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  return kBars[int64_t{x} * 8 / std::max(1, width)];
}

}  // namespace

int BarsFrame(const std::vector<uint8_t>& picture, int width, int height, int last) {
  const int side = std::max(1, std::min(16, std::min(width, height)));
  const int row = (height - side) / 2 + side / 2;
  int best = -1;
  double bestError = std::numeric_limits<double>::max();
  for (int n = 0; n <= last; ++n) {
    const int left = int((int64_t{n} * 8) % std::max(1, width - side + 1));
    const int grey = int((int64_t{n} * 37) % 256);
    double error = 0;
    for (int x = 0; x < width; ++x) {
      const Rgb want = x >= left && x < left + side ? Rgb{grey, grey, grey} : BarAt(x, width);
      const uint8_t* p = &picture[(size_t(row) * size_t(width) + size_t(x)) * 4];
      error += std::pow(p[0] - want.r, 2) + std::pow(p[1] - want.g, 2) + std::pow(p[2] - want.b, 2);
    }
    if (error < bestError) {
      bestError = error;
      best = n;
    }
  }
  return best;
}

double ToneLead(const std::vector<int16_t>& samples, int rate, double at, double frequency) {
  const double period = 1.0 / frequency;
  const int64_t from = std::max<int64_t>(0, std::llround((at - period / 2) * rate));
  const int64_t to = std::min<int64_t>(int64_t(samples.size()), from + std::llround(period * rate));
  // s(t) = A sin(2 pi f (t + lead)): its products with sin and cos of
  // 2 pi f t over a period give cos and sin of 2 pi f lead.
  double in = 0, quadrature = 0;
  for (int64_t i = from; i < to; ++i) {
    const double phase = 2 * M_PI * frequency * double(i) / rate;
    in += samples[size_t(i)] * std::sin(phase);
    quadrature += samples[size_t(i)] * std::cos(phase);
  }
  return std::atan2(quadrature, in) / (2 * M_PI * frequency);
}

double Wrapped(double seconds, double period) {
  return seconds - period * std::round(seconds / period);
}

}  // namespace recording_test
