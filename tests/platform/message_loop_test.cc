/*
 * Tests pp::MessageLoop and pp::SimpleThread against the pp_stub browser: posting order across
 * threads, delayed work, nested posting, which loop a thread sees, and thread start, quit, join
 * and teardown. The fixture keeps a pp_stub::MainThreadScope alive for each test, and the tests
 * drain the main loop with pp_stub::RunUntilIdle or RunUntil. Journal collects task entries under
 * a mutex so tasks on any thread and the test can share it. Gate lets a test hold a task partway
 * through its run until the test decides to release it.
 */
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pp_stub/browser.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/message_loop.h"
#include "ppapi/utility/threading/simple_thread.h"

namespace {

// Records the order in which tasks ran.
struct Journal {
  // Guards entries, because tasks on loop threads add to them while the test reads them.
  std::mutex lock;
  std::vector<int> entries;
  void Add(int entry) {
    std::lock_guard<std::mutex> hold(lock);
    entries.push_back(entry);
  }
  // Returns a copy taken under the lock, so the caller compares a stable snapshot even if tasks
  // are still adding.
  std::vector<int> Get() {
    std::lock_guard<std::mutex> hold(lock);
    return entries;
  }
};

// The callback ignores its result code and stores a raw journal pointer, so the journal must
// outlive every task posted with it.
pp::CompletionCallback Record(Journal* journal, int entry) {
  return pp_stub::MakeCallback([journal, entry](int32_t) { journal->Add(entry); });
}

// A gate a task can wait at until the test opens it.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
  // Sets entered and notifies before waiting, so WaitEntered wakes. The task's thread then blocks
  // until Open; the predicate also covers an Open that came earlier.
  void Enter() {
    std::unique_lock<std::mutex> hold(lock);
    entered = true;
    changed.notify_all();
    changed.wait(hold, [this] { return open; });
  }
  void WaitEntered() {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return entered; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    changed.notify_all();
  }
};

class MessageLoopTest : public ::testing::Test {
 protected:
  pp_stub::MainThreadScope main_thread_;
};

// 50 posts from each of two threads plus 10 more gives 110 tasks, and the journal must read 0 to
// 109 in order.
TEST_F(MessageLoopTest, MainLoopRunsWorkInPostingOrderFromAnyThread) {
  Journal journal;
  pp::MessageLoop main = pp::MessageLoop::GetForMainThread();
  ASSERT_FALSE(main.is_null());
  // This thread and a worker post at once; numbering and posting under one
  // lock fixes the posting order.
  std::mutex post_lock;
  int next = 0;
  auto post_some = [&] {
    for (int i = 0; i < 50; ++i) {
      std::lock_guard<std::mutex> hold(post_lock);
      // Incrementing next and posting under post_lock makes number order equal arrival order, even
      // though the two threads interleave.
      EXPECT_EQ(pp::MessageLoop::GetForMainThread().PostWork(Record(&journal, next++)), PP_OK);
    }
  };
  std::thread worker(post_some);
  post_some();
  worker.join();
  for (int i = 0; i < 10; ++i) main.PostWork(Record(&journal, next++));
  // RunUntilIdle returns the number of tasks it ran.
  EXPECT_EQ(pp_stub::RunUntilIdle(), 110);
  std::vector<int> expected(110);
  for (int i = 0; i < 110; ++i) expected[i] = i;
  EXPECT_EQ(journal.Get(), expected);
}

TEST_F(MessageLoopTest, DelayedWorkRunsByDueTimeThenPostingOrder) {
  Journal journal;
  pp::MessageLoop main = pp::MessageLoop::GetForMainThread();
  // Posted first but delayed, so it must run after the two undelayed tasks.
  main.PostWork(Record(&journal, 3), 40);
  main.PostWork(Record(&journal, 1), 0);
  main.PostWork(Record(&journal, 2), 0);
  EXPECT_EQ(pp_stub::RunUntilIdle(), 2) << "delayed work is not due yet";
  // RunUntil keeps running the loop until the predicate holds or the 5000 limit passes, so the
  // delayed task gets its chance.
  EXPECT_TRUE(pp_stub::RunUntil([&] { return journal.Get().size() == 3; }, 5000));
  EXPECT_EQ(journal.Get(), (std::vector<int>{1, 2, 3}));
}

TEST_F(MessageLoopTest, WorkPostedInsideATaskRunsAfterIt) {
  Journal journal;
  pp::MessageLoop main = pp::MessageLoop::GetForMainThread();
  // The nested post happens before Add(1), yet 2 must follow 1, so work posted from inside a task
  // is queued and not run inline.
  main.PostWork(pp_stub::MakeCallback([&](int32_t) {
    pp::MessageLoop::GetForMainThread().PostWork(Record(&journal, 2));
    journal.Add(1);
  }));
  pp_stub::RunUntilIdle();
  EXPECT_EQ(journal.Get(), (std::vector<int>{1, 2}));
}

TEST_F(MessageLoopTest, CurrentLoopIsNullOffLoopThreadsAndMainLoopIsReachable) {
  EXPECT_TRUE(pp_stub::IsMainThread());
  EXPECT_EQ(pp::MessageLoop::GetCurrent(), pp::MessageLoop::GetForMainThread());
  std::thread plain([] {
    // A plain std::thread has no loop attached, so GetCurrent is null there, while the main loop
    // can still be reached.
    EXPECT_TRUE(pp::MessageLoop::GetCurrent().is_null());
    EXPECT_FALSE(pp::MessageLoop::GetForMainThread().is_null());
    EXPECT_FALSE(pp_stub::IsMainThread());
  });
  plain.join();
}

TEST_F(MessageLoopTest, LoopRunsOnlyOnItsOwnThread) {
  // The loop is created but never attached to this thread. So Run returns PP_ERROR_WRONG_THREAD, a
  // blocking callback is refused with PP_ERROR_BADARGUMENT, and attaching the already attached
  // main loop gives PP_ERROR_INPROGRESS.
  pp::MessageLoop loop(1);
  EXPECT_EQ(loop.Run(), PP_ERROR_WRONG_THREAD);
  EXPECT_EQ(loop.PostWork(pp::BlockUntilComplete()), PP_ERROR_BADARGUMENT);
  EXPECT_EQ(pp::MessageLoop::GetForMainThread().AttachToCurrentThread(), PP_ERROR_INPROGRESS);
}

TEST(SimpleThreadTest, WorkPostedBeforeStartRunsOnceStarted) {
  Journal journal;
  pp::SimpleThread thread(1);
  // Work posted before Start is queued, not refused, and does not run until the thread starts.
  EXPECT_EQ(thread.message_loop().PostWork(Record(&journal, 1)), PP_OK);
  EXPECT_EQ(thread.message_loop().PostWork(Record(&journal, 2)), PP_OK);
  EXPECT_TRUE(journal.Get().empty());
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.Start()) << "a running thread refuses a second start";
  thread.message_loop().PostWork(pp_stub::MakeCallback([&](int32_t) { journal.Add(3); }));
  while (journal.Get().size() < 3) std::this_thread::yield();
  EXPECT_EQ(journal.Get(), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(thread.Join());
  // A second Join returns false, and after Join the loop refuses new work with PP_ERROR_FAILED.
  EXPECT_FALSE(thread.Join());
  EXPECT_EQ(thread.message_loop().PostWork(Record(&journal, 4)), PP_ERROR_FAILED);
}

TEST(SimpleThreadTest, QuitFinishesTheRunningTaskAndDropsTheRest) {
  pp::SimpleThread thread(1);
  ASSERT_TRUE(thread.Start());
  Gate gate;
  Journal journal;
  auto witness = std::make_shared<int>(0);
  std::weak_ptr<int> watch = witness;
  // Task 1 blocks at the gate, so task 2 is still queued when the quit arrives.
  thread.message_loop().PostWork(pp_stub::MakeCallback([&](int32_t) {
    gate.Enter();
    journal.Add(1);
  }));
  thread.message_loop().PostWork(
      pp_stub::MakeCallback([&journal, witness](int32_t) { journal.Add(2); }));
  // From here on, only the second callback's capture owns witness, so watch expires only if that
  // callback is destroyed.
  witness.reset();
  gate.WaitEntered();
  // The quit is posted while task 1 is held, and the gate opens only afterwards. Task 1 then
  // completes and task 2 is dropped.
  thread.message_loop().PostQuit(true);
  gate.Open();
  thread.Join();
  EXPECT_EQ(journal.Get(), (std::vector<int>{1}));
  EXPECT_TRUE(watch.expired()) << "the dropped task released what it held";
}

TEST(SimpleThreadTest, DestructionJoinsAndDropsWorkOfAThreadNeverStarted) {
  auto witness = std::make_shared<int>(0);
  std::weak_ptr<int> watch = witness;
  {
    pp::SimpleThread thread(1);
    // The thread never starts. Its destructor must still release this queued callback, which is
    // the last owner of witness.
    thread.message_loop().PostWork(pp_stub::MakeCallback([witness](int32_t) {}));
    witness.reset();
  }
  EXPECT_TRUE(watch.expired());
}

TEST_F(MessageLoopTest, FailThreadStartSwitchRefusesTheNthStart) {
  // With the switch at 2, the second Start call overall fails. A later retry on the same thread
  // succeeds, so the switch counts calls, not threads.
  pp_stub::GetSwitches().fail_thread_start = 2;
  pp::SimpleThread first(1), second(1), third(1);
  EXPECT_TRUE(first.Start());
  EXPECT_FALSE(second.Start());
  EXPECT_TRUE(third.Start());
  EXPECT_TRUE(second.Start()) << "the switch refuses one start only";
}

}  // namespace
