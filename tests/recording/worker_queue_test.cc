// The queue-on-a-thread of the encoding sources: order of work, the worker
// leaving an item queued, thinning while the worker is held up, the count
// Post returns, Drain as the
// end of a session waits, a closed queue, posters on several threads (under
// TSan), and destruction with work still queued.
#include <stddef.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "support/gate.h"
#include "worker_queue.h"

namespace {

boost::shared_ptr<pp::SimpleThread> NewThread() {
  return boost::make_shared<pp::SimpleThread>(pp::InstanceHandle(PP_Instance(0)));
}

using vantle_test::Gate;

// Items taken by the worker, in order, and the thread that took them.
struct Taken {
  std::mutex lock;
  std::vector<int> items;
  std::thread::id thread;

  // The worker's part: takes the oldest item into the record.
  void TakeFrom(WorkerQueue<int>& queue) {
    int item;
    if (!queue.Take(&item)) return;  // thinned out or cleared: its run finds nothing
    std::lock_guard<std::mutex> hold(lock);
    items.push_back(item);
    thread = std::this_thread::get_id();
  }
};

// A queue whose worker takes each item into `taken`, passing `gate` first
// when one is given.
struct TakingQueue {
  explicit TakingQueue(Gate* gate = nullptr)
      : queue(NewThread(), [this, gate] {
          if (gate) gate->Pass();
          taken.TakeFrom(queue);
        }) {}

  Taken taken;
  WorkerQueue<int> queue;  // after `taken`: goes first, joining its thread
};

TEST(WorkerQueueTest, WorksItemsAndOneOffWorkInPostingOrderOnItsThread) {
  TakingQueue worker;
  ASSERT_TRUE(worker.queue.Start());
  ASSERT_TRUE(worker.queue.started());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(worker.queue.Post(i));
  ASSERT_TRUE(worker.queue.PostWork([&] {
    std::lock_guard<std::mutex> hold(worker.taken.lock);
    worker.taken.items.push_back(-1);  // after the five, before the next
  }));
  ASSERT_TRUE(worker.queue.Post(5));
  worker.queue.Drain();
  std::lock_guard<std::mutex> hold(worker.taken.lock);
  EXPECT_EQ(worker.taken.items, (std::vector<int>{0, 1, 2, 3, 4, -1, 5}));
  EXPECT_NE(worker.taken.thread, std::this_thread::get_id());
  EXPECT_EQ(worker.queue.size(), 0u);
}

TEST(WorkerQueueTest, ThinsEveryStepthItemWhileTheWorkerIsHeldUp) {
  Gate gate;
  TakingQueue worker(&gate);
  ASSERT_TRUE(worker.queue.Start());
  for (int i = 1; i <= 9; ++i) ASSERT_TRUE(worker.queue.Post(i));
  gate.WaitForEntries(1);  // the worker holds item 1's run, before taking it
  ASSERT_EQ(worker.queue.size(), 9u);
  EXPECT_EQ(worker.queue.EraseEvery(4), 2u);  // items 4 and 8
  EXPECT_EQ(worker.queue.EraseEvery(0), 0u);
  EXPECT_EQ(worker.queue.size(), 7u);
  gate.Open();
  worker.queue.Drain();
  std::lock_guard<std::mutex> hold(worker.taken.lock);
  EXPECT_EQ(worker.taken.items, (std::vector<int>{1, 2, 3, 5, 6, 7, 9}));
}

TEST(WorkerQueueTest, AnItemTheWorkerLeavesStaysQueuedUntilCleared) {
  std::atomic<int> runs{0};
  WorkerQueue<std::shared_ptr<int>> queue(NewThread(), [&] { ++runs; });  // takes nothing
  ASSERT_TRUE(queue.Start());
  std::weak_ptr<int> item;
  {
    auto shared = std::make_shared<int>(7);
    item = shared;
    ASSERT_TRUE(queue.Post(shared));
  }
  queue.Drain();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_FALSE(item.expired());
  queue.Clear();
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_TRUE(item.expired());
}

TEST(WorkerQueueTest, AClosedQueueRefusesItemsButStillRunsOneOffWork) {
  std::atomic<int> runs{0};
  WorkerQueue<int> queue(NewThread(), [&] { ++runs; });
  ASSERT_TRUE(queue.Start());
  queue.Close();
  EXPECT_FALSE(queue.Post(1));
  EXPECT_EQ(queue.size(), 0u);
  std::atomic<bool> flushed{false};
  EXPECT_TRUE(queue.PostWork([&] { flushed = true; }));
  queue.Drain();
  EXPECT_TRUE(flushed.load());
  EXPECT_EQ(runs.load(), 0);
}

TEST(WorkerQueueTest, AQueueWhoseThreadDidNotStartRefusesAndDrainsAtOnce) {
  boost::shared_ptr<pp::SimpleThread> thread = NewThread();
  ASSERT_TRUE(thread->Start());  // started elsewhere: the queue cannot start it
  std::atomic<int> runs{0};
  WorkerQueue<int> queue(thread, [&] { ++runs; });
  EXPECT_FALSE(queue.Start());
  EXPECT_FALSE(queue.started());
  EXPECT_FALSE(queue.Post(1));
  EXPECT_FALSE(queue.PostWork([&] { ++runs; }));
  queue.Drain();
  EXPECT_EQ(runs.load(), 0);
  thread->Join();
}

TEST(WorkerQueueTest, PostersOnSeveralThreadsEachKeepTheirOrder) {
  constexpr int kPosters = 4;
  constexpr int kEach = 200;
  TakingQueue worker;
  ASSERT_TRUE(worker.queue.Start());
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        EXPECT_TRUE(worker.queue.Post(p * kEach + i));
        if (i % 50 == 0) worker.queue.EraseEvery(1000);  // a thinning that removes nothing
        (void)worker.queue.size();
      }
    });
  }
  for (std::thread& poster : posters) poster.join();
  worker.queue.Drain();
  std::lock_guard<std::mutex> hold(worker.taken.lock);
  ASSERT_EQ(worker.taken.items.size(), static_cast<size_t>(kPosters * kEach));
  std::vector<int> next(kPosters, 0);
  for (int item : worker.taken.items) {
    const int p = item / kEach;
    EXPECT_EQ(item % kEach, next[p]) << "poster " << p;
    next[p] = item % kEach + 1;
  }
}

TEST(WorkerQueueTest, DestructionJoinsTheThreadAndReleasesWhatIsQueued) {
  Gate gate;
  std::atomic<int> runs{0};
  std::weak_ptr<int> left;
  {
    WorkerQueue<std::shared_ptr<int>> queue(NewThread(), [&] {
      ++runs;
      gate.Pass();
    });
    ASSERT_TRUE(queue.Start());
    ASSERT_TRUE(queue.Post(std::make_shared<int>(1)));
    auto second = std::make_shared<int>(2);
    left = second;
    ASSERT_TRUE(queue.Post(second));
    second.reset();
    gate.WaitForEntries(1);
    gate.Open();  // the destructor then joins, whether or not the second run came
  }
  EXPECT_GE(runs.load(), 1);
  EXPECT_TRUE(left.expired());
}

TEST(WorkerQueueTest, ItemsPostedBeforeStartWaitAndRunInOrderOnceStarted) {
  TakingQueue worker;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(worker.queue.Post(i));
  EXPECT_FALSE(worker.queue.started());
  EXPECT_FALSE(worker.queue.PostWork([] {}));  // one-off work needs a running thread
  worker.queue.Drain();                        // nothing runs yet: returns at once
  EXPECT_EQ(worker.queue.size(), 3u);
  ASSERT_TRUE(worker.queue.Start());
  ASSERT_TRUE(worker.queue.Post(3));
  worker.queue.Drain();
  std::lock_guard<std::mutex> hold(worker.taken.lock);
  EXPECT_EQ(worker.taken.items, (std::vector<int>{0, 1, 2, 3}));
}

// Post tells how many items waited with the new one at that moment, itself
// included, however soon the worker takes it: a status made after the post
// counts what was posted, not what is left.
TEST(WorkerQueueTest, PostCountsTheItemsWaitingWithTheNewOne) {
  Gate gate;
  TakingQueue worker(&gate);
  size_t waiting = 0;
  ASSERT_TRUE(worker.queue.Post(0, &waiting));  // not started yet
  EXPECT_EQ(waiting, 1u);
  ASSERT_TRUE(worker.queue.Post(1, &waiting));
  EXPECT_EQ(waiting, 2u);
  ASSERT_TRUE(worker.queue.Start());
  gate.WaitForEntries(1);  // the worker holds item 0's run, before taking it
  ASSERT_TRUE(worker.queue.Post(2, &waiting));
  EXPECT_EQ(waiting, 3u);
  EXPECT_EQ(worker.queue.EraseEvery(3), 1u);  // item 2
  ASSERT_TRUE(worker.queue.Post(3, &waiting));
  EXPECT_EQ(waiting, 3u);
  // With the worker taking each item as it comes, the count still holds
  // the item itself.
  gate.Open();
  worker.queue.Drain();
  for (int i = 4; i < 500; ++i) {
    waiting = 0;
    ASSERT_TRUE(worker.queue.Post(i, &waiting));
    EXPECT_GE(waiting, 1u);
  }
  worker.queue.Close();
  waiting = 7;
  EXPECT_FALSE(worker.queue.Post(500, &waiting));
  EXPECT_EQ(waiting, 7u);  // a refused item counts nothing
  worker.queue.Drain();
  std::lock_guard<std::mutex> hold(worker.taken.lock);
  EXPECT_EQ(worker.taken.items.size(), 499u);
}

TEST(WorkerQueueTest, AQueueStoppedBeforeItStartedRefusesAndCannotStart) {
  std::atomic<int> runs{0};
  WorkerQueue<std::shared_ptr<int>> queue(NewThread(), [&] { ++runs; });
  std::weak_ptr<int> item;
  {
    auto shared = std::make_shared<int>(1);
    item = shared;
    ASSERT_TRUE(queue.Post(shared));
  }
  queue.Stop();
  EXPECT_TRUE(queue.closed());
  EXPECT_FALSE(queue.Post(std::make_shared<int>(2)));
  EXPECT_FALSE(queue.Start());
  queue.Clear();
  EXPECT_TRUE(item.expired());
  EXPECT_EQ(runs.load(), 0);
}

#if VANTLE_THREAD_CHECKS_ON
TEST(WorkerQueueDeathTest, TakingOffTheWorkerThreadStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        WorkerQueue<int> queue(NewThread(), [] {});
        queue.Start();
        queue.Post(1);
        queue.Drain();  // the worker's first run binds the check to its thread
        int item;
        queue.Take(&item);
      },
      "Take called on the wrong thread");
}
#endif

}  // namespace
