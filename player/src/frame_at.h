// Which frame of a recording a moment shows. Times and frame rates are
// doubles, so their products carry rounding errors: a moment that stands for
// a frame's own time may come out a hair before it.
#ifndef PLAYER_FRAME_AT_H_
#define PLAYER_FRAME_AT_H_

#include <stdint.h>

// How far a product of times and rates may miss the whole number it stands
// for (or the end of a stretch) by rounding alone (0.2 s x 30 may come out
// as 5.999...): a tiny share of its size, far below what separates two real
// frame times of any recording.
double Slack(double value);

// The whole number at or below `value`, counting one that `value` misses by
// a rounding error only.
double WholePart(double value);

// The frame shown `seconds` into a recording of `fps` frames a second: the
// whole part of their product (0 when it is not above 0, at most
// INT32_MAX).
int32_t FrameAt(double seconds, double fps);

#endif  // PLAYER_FRAME_AT_H_
