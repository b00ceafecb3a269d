// The browser for the player's tests: the test thread is the main thread,
// "/persistent" is mounted on a scratch directory, and a base instance
// carries the replies the player posts to the page.
#ifndef TESTS_PLAYER_PLAYER_FIXTURE_H_
#define TESTS_PLAYER_PLAYER_FIXTURE_H_

#include <string>

#include "browser_fixture.h"
#include "module/base_instance.h"
#include "nacl_io/nacl_io.h"
#include "recording_writer.h"
#include "support/temp_dir.h"

class PlayerFixture : public BrowserFixture {
 protected:
  PlayerFixture() {
    pp_stub::SetPersistentRoot(dir_.path());
    EXPECT_EQ(nacl_io_stub_mount("", "/persistent", "html5fs", 0, ""), 0);
  }
  ~PlayerFixture() override { pp_stub::SetPersistentRoot(""); }

  // Writes a recording into the persistent directory; returns its name there.
  std::string Record(const std::string& name, const player_test::RecordingPlan& plan) {
    EXPECT_TRUE(player_test::WriteRecording(dir_.File(name), plan));
    return name;
  }

  vantle_test::TempDir dir_{"player-store"};
  BaseInstance instance_{1};
};

#endif  // TESTS_PLAYER_PLAYER_FIXTURE_H_
