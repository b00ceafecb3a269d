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

TEST(ScopedRefTest, SimpleLockSerialises) {
  sdk_util::SimpleLock lock;
  int total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        sdk_util::AutoLock hold(lock);
        ++total;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(total, 4000);
}

}  // namespace
