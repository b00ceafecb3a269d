/*
 * Runs one job per piece on lasting worker threads. run publishes the job under the lock, sets
 * m_busy and raises m_frame. Each worker that sees a new m_frame runs its piece unlocked and
 * counts down, and the last one wakes run.
 */
#include "PieceThreads.h"

namespace jyv {

PieceThreads::PieceThreads(StartThread start)
    : m_start(start)
{
    for (int i = 0; i < kPieces; ++i) {
        m_workers[i].owner = this;
        m_workers[i].piece = i;
    }
}

PieceThreads::~PieceThreads()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_frameReady.notify_all();
    for (Worker& worker : m_workers) {
        if (worker.started)
            pthread_join(worker.thread, nullptr);
    }
}

void* PieceThreads::threadMain(void* argument)
{
    const Worker* worker = static_cast<const Worker*>(argument);
    worker->owner->serve(worker->piece);
    return nullptr;
}

void PieceThreads::serve(int piece)
{
    // Starts equal to m_frame's initial 0, so a worker waits for the first run.
    uint64_t seen = 0;
    for (;;) {
        Work work;
        void* context;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_frameReady.wait(hold, [&] { return m_stopping || m_frame != seen; });
            if (m_stopping)
                return;
            seen = m_frame;
            work = m_work;
            context = m_context;
        }
        work(context, piece);
        bool last;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            last = --m_busy == 0;
        }
        if (last)
            m_frameDone.notify_one();
    }
}

void PieceThreads::startThreads()
{
    // Threads that fail to start are never retried.
    m_threadsTried = true;
    for (Worker& worker : m_workers)
        worker.started = m_start(&worker.thread, nullptr, threadMain, &worker) == 0;
}

void PieceThreads::run(Work work, void* context)
{
    if (!m_threadsTried)
        startThreads();
    const int threads = threadsRunning();
    if (threads > 0) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_work = work;
            m_context = context;
            m_busy = threads;
            // Raised together with m_busy under the lock, so no worker sees a new frame with a
            // stale count.
            ++m_frame;
        }
        m_frameReady.notify_all();
    }
    for (const Worker& worker : m_workers) {
        if (!worker.started)
            work(context, worker.piece);
    }
    if (threads > 0) {
        std::unique_lock<std::mutex> hold(m_lock);
        // The predicate covers workers that finished before this wait began.
        m_frameDone.wait(hold, [&] { return m_busy == 0; });
    }
}

int PieceThreads::threadsRunning() const
{
    int count = 0;
    for (const Worker& worker : m_workers)
        count += worker.started ? 1 : 0;
    return count;
}

} // namespace jyv
