// The recording's 0 for a track-fed session: the earliest time stamp of
// the first picture and the first sound buffer it records, so that both
// streams lie on one time line (the tracks' clocks are taken to be one).
// A stream that starts later begins with silence, or its first picture in
// its own slot.
//
// The origin is settled once the first item of every stream the session
// awaits is known, or that stream's track has stopped without one, or
// when the source can wait no longer (Settle with `force`). A stream whose
// first item comes after that is placed against the settled origin; one
// whose first stamp lies more than kOtherClockSeconds away is taken to run
// on another clock and starts at the recording's 0 as it is.
#ifndef RECORDING_SRC_SESSION_ORIGIN_H_
#define RECORDING_SRC_SESSION_ORIGIN_H_

class SessionOrigin {
 public:
  static constexpr double kOtherClockSeconds = 10.0;

  // Whether the session awaits pictures and sound.
  SessionOrigin(bool pictures, bool sound) : awaitPictures_(pictures), awaitSound_(sound) {}

  // A stream's first item, stamped `seconds` on its track's clock.
  void PicturesBegin(double seconds);
  void SoundBegins(double seconds);
  // A stream's track stopped before its first item.
  void NoPictures() { awaitPictures_ = false; }
  void NoSound() { awaitSound_ = false; }

  // Settles the origin when every awaited stream has begun (or is not
  // coming), or at once with `force`; true once settled.
  bool Settle(bool force);
  bool settled() const { return settled_; }

  // Once settled and the stream has begun. Seconds to add to the pictures'
  // time line, which starts at 0 with the first picture:
  double PictureShift() const;
  // The recording's 0 on the sound's clock:
  double SoundOrigin() const;

 private:
  // A stream's first item: the first of the streams to begin sets the
  // origin when it was settled before either began.
  void Begin(bool* began, double* first, double seconds);
  // The recording's 0 for a stream that began at `first`: the origin, or
  // `first` itself when it runs on another clock.
  double OriginFor(double first) const;

  bool awaitPictures_;
  bool awaitSound_;
  bool picturesBegan_ = false;
  bool soundBegan_ = false;
  double firstPicture_ = 0.0;
  double firstSound_ = 0.0;
  bool settled_ = false;
  bool haveOrigin_ = false;  // settled before any stream began: the first to begin sets it
  double origin_ = 0.0;
};

#endif  // RECORDING_SRC_SESSION_ORIGIN_H_
