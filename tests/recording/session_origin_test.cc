// The recording's 0 of a track-fed session, from the first stamps of its
// pictures and its sound: when it is settled, and where each stream then
// begins on it.
#include "session_origin.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

enum Kind { kPictures, kSound, kNoSound, kSettle, kForce };

struct Event {
  Kind kind;
  double seconds = 0;    // kPictures, kSound: the first item's stamp
  bool settled = false;  // kSettle, kForce: what Settle returns
};

TEST(SessionOriginTest, TheEarliestFirstItemIsTheRecordingsStart) {
  const struct {
    const char* name;
    bool pictures, sound;  // the streams the session awaits
    std::vector<Event> events;
    double pictureShift;  // seconds the pictures' time line moves on (with pictures)
    double soundOrigin;   // the recording's 0 on the sound's clock
  } cases[] = {
      {"both streams begun: the earlier first item is 0",
       true,
       true,
       {{kPictures, 10.0}, {kSettle, 0, false}, {kSound, 9.8}, {kSettle, 0, true}},
       0.2,
       9.8},
      {"sound stamped on another clock begins at 0 as it is",
       true,
       true,
       {{kPictures, 10.0}, {kSound, 5000.0}, {kSettle, 0, true}},
       0.0,
       5000.0},
      {"settled before either began: the first to begin sets 0",
       true,
       true,
       {{kForce, 0, true}, {kSound, 3.0}, {kPictures, 3.5}},
       0.5,
       3.0},
      {"a first stamp before the settled origin: what lies before 0 goes",
       true,
       true,
       {{kPictures, 10.0}, {kForce, 0, true}, {kSound, 9.7}},
       0.0,
       10.0},
      {"a stream that begins late on another clock begins at 0 as it is",
       true,
       true,
       {{kPictures, 10.0}, {kForce, 0, true}, {kSound, 100.0}},
       0.0,
       100.0},
      {"a track that stopped before its first item is not waited for",
       true,
       true,
       {{kPictures, 2.0}, {kSettle, 0, false}, {kNoSound}, {kSettle, 0, true}},
       0.0,
       2.0},
      {"a session of one stream settles with its first item",
       false,
       true,
       {{kSound, 4.0}, {kSettle, 0, true}},
       0.0,
       4.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionOrigin origin(c.pictures, c.sound);
    for (const Event& e : c.events) {
      switch (e.kind) {
        case kPictures: origin.PicturesBegin(e.seconds); break;
        case kSound: origin.SoundBegins(e.seconds); break;
        case kNoSound: origin.NoSound(); break;
        case kSettle: EXPECT_EQ(origin.Settle(false), e.settled); break;
        case kForce: EXPECT_EQ(origin.Settle(true), e.settled); break;
      }
    }
    ASSERT_TRUE(origin.settled());
    if (c.pictures) {
      EXPECT_NEAR(origin.PictureShift(), c.pictureShift, 1e-9);
    }
    EXPECT_NEAR(origin.SoundOrigin(), c.soundOrigin, 1e-9);
  }
}

}  // namespace
