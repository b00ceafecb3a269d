// The engine's worker scheme: for each frame, one thread per piece (piece i
// holds the block rows r with r mod 4 = i), started for that frame and joined
// before it ends. The threads share no locks; each touches only its piece.
#pragma once

#include "InterlacedRowBuffers.h"

#include <pthread.h>

namespace jyv {

class PieceThreads {
public:
    // One thread for each of the row set's pieces.
    static constexpr int kPieces = InterlacedRowSet::kCount;

    typedef void (*Work)(void* context, int piece);
    typedef int (*StartThread)(
        pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*), void* argument);

    explicit PieceThreads(StartThread start = pthread_create)
        : m_start(start)
    {
    }

    // Runs work(context, i) for the four pieces at once and returns when all
    // have finished. A piece whose thread cannot be started runs on the calling
    // thread, after the other threads have been started.
    void run(Work work, void* context) const;

private:
    StartThread m_start;
};

} // namespace jyv
