// Reads the moment a recording's content stands for, from what the host's
// tracks put into it: the frame number of the bar pattern a picture shows,
// and the time a slow tone tells.
#ifndef TESTS_RECORDING_CONTENT_TIME_H_
#define TESTS_RECORDING_CONTENT_TIME_H_

#include <stdint.h>

#include <vector>

namespace recording_test {

// Which frame of the tracks' bar pattern, 0 to `last`, a decoded RGBA
// picture of width x height shows: the one whose moving block (a 16 x 16
// square, 8 pixels further right and 37 grey levels lighter each frame)
// lies where the picture has it.
int BarsFrame(const std::vector<uint8_t>& picture, int width, int height, int last);

// A tone of `frequency` Hz whose phase follows the time stamps of its
// source, as the host's tracks make it (0 at every whole period): by the
// one period of `samples` (at `rate`) centred on `at` seconds, how far the
// source's time lies ahead of the recording's there, in seconds within half
// a period either way.
double ToneLead(const std::vector<int16_t>& samples, int rate, double at, double frequency);

// `seconds` brought within half a `period` of 0.
double Wrapped(double seconds, double period);

}  // namespace recording_test

#endif  // TESTS_RECORDING_CONTENT_TIME_H_
