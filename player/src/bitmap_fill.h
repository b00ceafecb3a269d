// Fills for pictures that nothing has been drawn into yet.
#ifndef PLAYER_BITMAP_FILL_H_
#define PLAYER_BITMAP_FILL_H_

#include "module/bitmap_32.h"

// Every pixel B, G, R = 0 and A = 255.
void FillOpaqueBlack(Bitmap32& bitmap);
// Every byte of every pixel 0 (transparent), rows of any stride.
void FillZero(Bitmap32& bitmap);

#endif  // PLAYER_BITMAP_FILL_H_
