#include "PieceThreads.h"

namespace jyv {

namespace {

struct Task {
    PieceThreads::Work work;
    void* context;
    int piece;
};

void* runTask(void* argument)
{
    const Task* task = static_cast<const Task*>(argument);
    task->work(task->context, task->piece);
    return nullptr;
}

} // namespace

void PieceThreads::run(Work work, void* context) const
{
    Task tasks[kPieces];
    pthread_t threads[kPieces];
    bool started[kPieces];
    for (int i = 0; i < kPieces; ++i) {
        tasks[i] = Task{work, context, i};
        started[i] = m_start(&threads[i], nullptr, runTask, &tasks[i]) == 0;
    }
    for (int i = 0; i < kPieces; ++i) {
        if (!started[i])
            work(context, i);
    }
    for (int i = 0; i < kPieces; ++i) {
        if (started[i])
            pthread_join(threads[i], nullptr);
    }
}

} // namespace jyv
