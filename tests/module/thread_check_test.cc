// The thread check: which thread it binds to, that it fires on another
// thread where checks are on, and that it costs nothing where they are off.
#include "module/thread_check.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(ThreadCheckTest, BindsToTheFirstThreadThatChecks) {
  ThreadCheck check;
  bool other = false;
  std::thread([&] { other = check.CalledOnBoundThread(); }).join();
  EXPECT_TRUE(other);
  EXPECT_FALSE(check.CalledOnBoundThread());
  EXPECT_FALSE(check.CalledOnBoundThread()) << "a failed check binds nothing";
}

TEST(ThreadCheckTest, AGivenThreadIsBoundFromTheStart) {
  ThreadCheck check(std::this_thread::get_id());
  bool other = true;
  std::thread([&] { other = check.CalledOnBoundThread(); }).join();
  EXPECT_FALSE(other);
  EXPECT_TRUE(check.CalledOnBoundThread());
  EXPECT_TRUE(check.CalledOnBoundThread());
}

// Threads that race to check an unbound check: exactly one wins, and every
// later check agrees with that.
TEST(ThreadCheckTest, OneOfRacingFirstChecksBinds) {
  for (int round = 0; round < 20; ++round) {
    ThreadCheck check;
    std::atomic<bool> go{false};
    std::atomic<int> bound{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        if (check.CalledOnBoundThread()) ++bound;
      });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(bound, 1);
    EXPECT_FALSE(check.CalledOnBoundThread());
  }
}

// Binds `check` on a thread of its own, then checks it on the caller's.
void CheckFromTwoThreads() {
  ThreadCheck check;
  std::thread([&] { VANTLE_CHECK_THREAD(check); }).join();
  VANTLE_CHECK_THREAD(check);
}

TEST(ThreadCheckDeathTest, FiresOnAnotherThreadWhereChecksAreOn) {
  if (!VANTLE_THREAD_CHECKS_ON) {
    // Compiled out: the wrong thread passes unnoticed.
    CheckFromTwoThreads();
    SUCCEED();
    return;
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(CheckFromTwoThreads(), "CheckFromTwoThreads called on the wrong thread \\(check\\)");
}

}  // namespace
