/*
 * Records each stream's first stamp once, settles one origin from them, and then gives each stream
 * its place against that origin. PicturesBegin and SoundBegins feed Begin, Settle fixes the
 * origin, and PictureShift and SoundOrigin read it afterwards.
 */
#include "session_origin.h"

#include <algorithm>
#include <cmath>

void SessionOrigin::PicturesBegin(double seconds) {
  Begin(&picturesBegan_, &firstPicture_, seconds);
}

void SessionOrigin::SoundBegins(double seconds) { Begin(&soundBegan_, &firstSound_, seconds); }

void SessionOrigin::Begin(bool* began, double* first, double seconds) {
  // Only a stream's first item counts; later calls change nothing.
  if (*began) return;
  *began = true;
  *first = seconds;
  if (settled_ && !haveOrigin_) {
    origin_ = seconds;
    haveOrigin_ = true;
  }
}

bool SessionOrigin::Settle(bool force) {
  if (settled_) return true;
  const bool picturesKnown = picturesBegan_ || !awaitPictures_;
  const bool soundKnown = soundBegan_ || !awaitSound_;
  if (!force && !(picturesKnown && soundKnown)) return false;
  settled_ = true;
  if (picturesBegan_ && soundBegan_ &&
      std::fabs(firstPicture_ - firstSound_) <= kOtherClockSeconds) {
    origin_ = std::min(firstPicture_, firstSound_);
  } else if (picturesBegan_) {
    origin_ = firstPicture_;
  } else if (soundBegan_) {
    origin_ = firstSound_;
  } else {
    return true;  // the first stream to begin sets it
  }
  haveOrigin_ = true;
  return true;
}

double SessionOrigin::OriginFor(double first) const {
  return std::fabs(first - origin_) <= kOtherClockSeconds ? origin_ : first;
}

double SessionOrigin::PictureShift() const { return firstPicture_ - OriginFor(firstPicture_); }

double SessionOrigin::SoundOrigin() const { return OriginFor(firstSound_); }
