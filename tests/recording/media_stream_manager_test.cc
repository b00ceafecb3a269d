// The media stream manager against the stand-in's capture tracks: a track
// added with a callback (as "addMediaStream" adds one) is always answered,
// also when the session, and with it the manager, ends before the track's
// configuration completes.
#include <stdint.h>

#include <memory>

#include <gtest/gtest.h>

#include "media_stream_manager.h"
#include "pp_stub/browser.h"
#include "pp_stub/tracks.h"
#include "ppapi/c/pp_errors.h"

namespace {

class Answer {
 public:
  pp::CompletionCallback Callback() { return pp::CompletionCallback(&Answer::Record, this); }
  bool answered = false;
  int32_t result = PP_OK_COMPLETIONPENDING;

 private:
  static void Record(void* user_data, int32_t result) {
    Answer* answer = static_cast<Answer*>(user_data);
    answer->answered = true;
    answer->result = result;
  }
};

TEST(MediaStreamManagerTest, AnAddedTrackIsAnsweredWhenTheManagerEndsFirst) {
  pp_stub::MainThreadScope main_thread;
  pp_stub::TrackSpec spec;
  spec.id = "cam";
  spec.source = "script";
  const pp::Resource track = pp_stub::CreateTrack(spec);
  ASSERT_FALSE(track.is_null());

  // Configured in time: the track joins and the caller hears so.
  {
    Answer answer;
    boost::shared_ptr<MediaStreamManager> manager =
        MediaStreamManager::Create(std::make_shared<TrackRequestRegistry>(), {}, {});
    ASSERT_EQ(manager->AddStream({track, "cam"}, answer.Callback()).code, 0);
    ASSERT_TRUE(pp_stub::RunUntil([&] { return answer.answered; }, 10000));
    EXPECT_EQ(answer.result, PP_OK);
    EXPECT_TRUE(manager->HasActiveVideo());
  }
  // The manager goes before the configuration completes: the caller hears
  // that the track joined nothing instead of waiting for ever.
  Answer answer;
  boost::shared_ptr<MediaStreamManager> manager =
      MediaStreamManager::Create(std::make_shared<TrackRequestRegistry>(), {}, {});
  ASSERT_EQ(manager->AddStream({track, "cam"}, answer.Callback()).code, 0);
  manager.reset();
  ASSERT_TRUE(pp_stub::RunUntil([&] { return answer.answered; }, 10000));
  EXPECT_NE(answer.result, PP_OK);
}

}  // namespace
