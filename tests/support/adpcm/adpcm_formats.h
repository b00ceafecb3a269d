// The eight rates and channel counts Microsoft ADPCM is written at, for the
// tests that go through all of them.
#ifndef TESTS_SUPPORT_ADPCM_ADPCM_FORMATS_H_
#define TESTS_SUPPORT_ADPCM_ADPCM_FORMATS_H_

#include <string>

namespace adpcm_test {

struct Format {
  int rate, channels;
};

inline const Format kFormats[] = {{8000, 1},  {8000, 2},  {11025, 1}, {11025, 2},
                                  {22050, 1}, {22050, 2}, {44100, 1}, {44100, 2}};

// "22050x2": names a format in traces and file names.
inline std::string Name(const Format& f) {
  return std::to_string(f.rate) + "x" + std::to_string(f.channels);
}

}  // namespace adpcm_test

#endif  // TESTS_SUPPORT_ADPCM_ADPCM_FORMATS_H_
