// The engine's worker threads: one per piece (piece i holds the block rows r
// with r mod 4 = i). They are started when the engine first hands out a frame,
// live as long as the engine and are joined when it goes; each frame gives
// every thread its own piece and waits until all have finished. The threads
// share nothing but the hand-over itself, and hold no lock while they work.
#pragma once

#include "InterlacedRowBuffers.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>

namespace jyv {

class PieceThreads {
public:
    // One thread for each of the row set's pieces.
    static constexpr int kPieces = InterlacedRowSet::kCount;

    typedef void (*Work)(void* context, int piece);
    typedef int (*StartThread)(
        pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*), void* argument);

    explicit PieceThreads(StartThread start = pthread_create);
    // Asks the threads to end and joins them.
    ~PieceThreads();
    PieceThreads(const PieceThreads&) = delete;
    PieceThreads& operator=(const PieceThreads&) = delete;

    // Runs work(context, i) for every piece i at once, each on its own thread,
    // and returns when all have finished. The threads are started on the
    // first call; a piece whose thread could not be started runs on the
    // calling thread from then on, after the other threads have been handed
    // their pieces. Calls must not overlap.
    void run(Work work, void* context);

    // How many of the pieces have a thread of their own (0 before the first run).
    int threadsRunning() const;

private:
    struct Worker {
        PieceThreads* owner = nullptr;
        int piece = 0;
        bool started = false;
        pthread_t thread{};
    };

    static void* threadMain(void* argument);
    void serve(int piece);
    void startThreads();

    StartThread m_start;
    bool m_threadsTried = false;
    Worker m_workers[kPieces];

    // The hand-over, under m_lock: each frame raises m_frame, and every thread
    // that sees a new value runs its piece and counts down m_busy.
    std::mutex m_lock;
    std::condition_variable m_frameReady;
    std::condition_variable m_frameDone;
    uint64_t m_frame = 0;
    Work m_work = nullptr;
    void* m_context = nullptr;
    int m_busy = 0;
    bool m_stopping = false;
};

} // namespace jyv
