// The engine's worker threads: one per piece, living as long as their owner,
// each running its own piece frame after frame.
#include "test_pictures.h"

#include "PieceThreads.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace jyv {
namespace {

// Run counts start at zero, so a count of 1 shows a piece ran exactly once in the frame; the
// thread slots are only written by pieces that run.
struct Record {
    int runs[PieceThreads::kPieces] = {};
    pthread_t thread[PieceThreads::kPieces];
};

// The callback handed to run: each call writes only the slots of its own piece index, so calls for
// different pieces touch different elements.
void recordPiece(void* context, int piece)
{
    Record* record = static_cast<Record*>(context);
    record->runs[piece] += 1;
    record->thread[piece] = pthread_self();
}

// Counts start attempts across calls, so tests must reset it before use; attempts 0, 1, 2, 3 give
// start, refuse, start, refuse.
int failingStarts;
int refuseEverySecondThread(
    pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*), void* argument)
{
    if (failingStarts++ % 2 == 1)
        return EAGAIN;
    return pthread_create(thread, attributes, entry, argument);
}

// Every start fails, so every piece has to fall back to the calling thread.
int refuseEveryThread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

// The kernel's ids of the threads that ran each piece.
struct ThreadIds {
    long tid[PieceThreads::kPieces] = {};
};

void recordThreadId(void* context, int piece)
{
    // Keeps the kernel's thread id rather than the pthread handle, so the thread can still be
    // looked up under /proc/self/task after its owner is gone.
    static_cast<ThreadIds*>(context)->tid[piece] = syscall(SYS_gettid);
}

// Whether the kernel lists a thread of this process.
bool listed(long tid) { return access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0; }

// A joined thread leaves the kernel's list a moment after its join returns:
// whether it has left within five seconds.
bool leavesTheList(long tid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (listed(tid)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Polls every millisecond until the entry disappears or the deadline passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The first frame pins which thread runs each piece; the 20 frames after it must use the same
// thread for each piece, so threads persist between frames.
TEST(PieceThreads, EachPieceRunsOnItsOwnThreadFrameAfterFrame)
{
    PieceThreads threads;
    Record first;
    threads.run(recordPiece, &first);
    EXPECT_EQ(PieceThreads::kPieces, threads.threadsRunning());
    std::set<pthread_t> distinct;
    for (int i = 0; i < PieceThreads::kPieces; ++i) {
        EXPECT_EQ(1, first.runs[i]);
        EXPECT_FALSE(pthread_equal(first.thread[i], pthread_self()));
        distinct.insert(first.thread[i]);
    }
    // A set of kPieces distinct handles shows that no two pieces share a thread.
    EXPECT_EQ(static_cast<size_t>(PieceThreads::kPieces), distinct.size());
    for (int frame = 0; frame < 20; ++frame) {
        Record record;
        threads.run(recordPiece, &record);
        for (int i = 0; i < PieceThreads::kPieces; ++i) {
            EXPECT_EQ(1, record.runs[i]) << frame << " " << i;
            EXPECT_TRUE(pthread_equal(first.thread[i], record.thread[i])) << frame << " " << i;
        }
    }
}

TEST(PieceThreads, ThreadsStartWithTheFirstFrameAndAreJoinedWhenTheirOwnerGoes)
{
    {
        PieceThreads unused; // no frame, no thread
        EXPECT_EQ(0, unused.threadsRunning());
    }
    ThreadIds ids;
    {
        PieceThreads threads;
        EXPECT_EQ(0, threads.threadsRunning());
        threads.run(recordThreadId, &ids);
        EXPECT_EQ(PieceThreads::kPieces, threads.threadsRunning());
        // While the owner lives, each piece's thread is separate from the test thread and is
        // listed by the kernel.
        for (long tid : ids.tid) {
            EXPECT_NE(syscall(SYS_gettid), tid);
            EXPECT_TRUE(listed(tid)) << tid;
        }
    }
    // The owner's scope has closed, so its destructor must have joined every thread; leavesTheList
    // allows for the kernel's lag after the join.
    for (long tid : ids.tid)
        EXPECT_TRUE(leavesTheList(tid)) << tid;
}

TEST(PieceThreads, APieceWhoseThreadCannotStartRunsOnTheCallingThread)
{
    // The counter is global, so it is reset to make the refusals fall on attempts 1, 3, 5 and so
    // on.
    failingStarts = 0;
    PieceThreads someRefused(refuseEverySecondThread);
    for (int frame = 0; frame < 3; ++frame) {
        Record record;
        someRefused.run(recordPiece, &record);
        // These expectations hold on every frame only if a refused piece is not started again on a
        // later frame, since further attempts would keep alternating between start and refuse.
        EXPECT_EQ(PieceThreads::kPieces / 2, someRefused.threadsRunning());
        for (int i = 0; i < PieceThreads::kPieces; ++i) {
            EXPECT_EQ(1, record.runs[i]) << i;
            // pthread_equal returns a nonzero int, so it is turned into a bool before comparing
            // with the expected parity.
            EXPECT_EQ(i % 2 == 1, pthread_equal(record.thread[i], pthread_self()) != 0) << i;
        }
    }

    PieceThreads noneStarted(refuseEveryThread);
    for (int frame = 0; frame < 2; ++frame) {
        Record inlineOnly;
        noneStarted.run(recordPiece, &inlineOnly);
        EXPECT_EQ(0, noneStarted.threadsRunning());
        for (int i = 0; i < PieceThreads::kPieces; ++i) {
            EXPECT_EQ(1, inlineOnly.runs[i]);
            EXPECT_TRUE(pthread_equal(inlineOnly.thread[i], pthread_self()));
        }
    }
}

// The compressor sessions report their frames to the encode timing hook on
// the threads that code them (stage 5; the engine's packing is stage 4, on the
// calling thread).
class ThreadsOfTheSessions : public ITimingBreakdown {
public:
    // Only stage 5 is recorded; pairs of piece index and thread collapse across frames, so the set
    // grows only when an index arrives from a new thread.
    void start(int stage, int thread) override
    {
        if (stage != 5)
            return;
        // Sessions call in from several piece threads at once, so the set and the count are
        // changed under the lock.
        std::lock_guard<std::mutex> hold(m_lock);
        m_threads.insert({thread, pthread_self()});
        m_calls += 1;
    }
    void stop(int, int) override { }
    // Returns a copy taken under the lock.
    std::set<std::pair<int, pthread_t>> threads() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_threads;
    }
    int calls() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_calls;
    }

private:
    // Mutable, so the const readers can lock it too.
    mutable std::mutex m_lock;
    std::set<std::pair<int, pthread_t>> m_threads;
    int m_calls = 0;
};

TEST(PieceThreads, AnEngineCodesEveryFrameOnTheSameFourThreads)
{
    ThreadsOfTheSessions timing;
    PelkH263 engine(3, 3, false);
    ASSERT_EQ(0, engine.init(64, 48, 256, PIXEL_FORMAT_RGBA));
    engine.setTimingBreakdownEncode(&timing);
    Rgba picture = screenPicture(64, 48, 5);
    Bytes out(static_cast<size_t>(PelkH263::requiredEncodeBufferSize(64, 48)));
    for (int frame = 0; frame < 10; ++frame) {
        // The previous frame is kept as the reference that compressFrame compares against to find
        // changes.
        const Rgba before = picture;
        changeScreen(picture, frame, 5);
        engine.compressFrame(picture.pixels.data(), 0, before.pixels.data(), out.data(), out.size());
    }
    EXPECT_EQ(10 * PelkH263::kPieces, timing.calls());
    const auto threads = timing.threads();
    ASSERT_EQ(static_cast<size_t>(PelkH263::kPieces), threads.size());
    // The set is ordered by piece index, so with exactly kPieces entries the indexes must come out
    // 0, 1, 2 and so on, each from exactly one thread.
    int piece = 0;
    for (const auto& t : threads) {
        EXPECT_EQ(piece++, t.first);
        EXPECT_FALSE(pthread_equal(t.second, pthread_self()));
    }
}

} // namespace
} // namespace jyv
