#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk_util/auto_lock.h"
#include "sdk_util/ref_object.h"
#include "sdk_util/scoped_ref.h"

namespace {

struct Counted : sdk_util::RefObject {
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}
  void Destroy() override { ++*destroyed_; }
  int* destroyed_;
};

struct Derived : Counted {
  using Counted::Counted;
};

TEST(ScopedRefTest, LastReferenceDestroysOnceOnAnyThread) {
  int destroyed = 0;
  {
    sdk_util::ScopedRef<Derived> first(new Derived(&destroyed));
    sdk_util::ScopedRef<Counted> base = first;  // converts like a pointer
    EXPECT_EQ(first->RefCount(), 2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([first] {
        for (int i = 0; i < 1000; ++i) sdk_util::ScopedRef<Derived> copy = first;
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(first->RefCount(), 2);
    sdk_util::ScopedRef<Counted> moved = std::move(base);
    EXPECT_FALSE(base);
    first.reset();
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

// Two holders at once show directly, not only to the thread sanitizer: each
// holder marks the lock taken, yields inside, and checks no one else marked it.
TEST(SimpleLockTest, NoTwoThreadsHoldItAtOnce) {
  sdk_util::SimpleLock lock;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  int total = 0;  // guarded by the lock only
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 2000; ++i) {
        sdk_util::AutoLock hold(lock);
        if (inside.fetch_add(1) != 0) ++overlaps;
        const int seen = total;
        std::this_thread::yield();  // widens the window another holder would use
        total = seen + 1;
        inside.fetch_sub(1);
      }
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(total, 8000);
}

}  // namespace
