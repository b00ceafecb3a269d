#include <gtest/gtest.h>

#include <pthread.h>

#include "PieceThreads.h"

namespace jyv {
namespace {

struct Record {
    int runs[PieceThreads::kPieces] = {};
    pthread_t thread[PieceThreads::kPieces];
};

void recordPiece(void* context, int piece)
{
    Record* record = static_cast<Record*>(context);
    record->runs[piece] += 1;
    record->thread[piece] = pthread_self();
}

int failingStarts;
int refuseEverySecondThread(
    pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*), void* argument)
{
    if (failingStarts++ % 2 == 1)
        return EAGAIN;
    return pthread_create(thread, attributes, entry, argument);
}

int refuseEveryThread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

TEST(ThreadedPieces, EveryPieceRunsOnceOnItsOwnThread)
{
    Record record;
    PieceThreads().run(recordPiece, &record);
    for (int i = 0; i < PieceThreads::kPieces; ++i) {
        EXPECT_EQ(1, record.runs[i]);
        EXPECT_FALSE(pthread_equal(record.thread[i], pthread_self()));
    }
}

TEST(ThreadedPieces, APieceWhoseThreadCannotStartRunsOnTheCallingThread)
{
    failingStarts = 0;
    Record record;
    PieceThreads(refuseEverySecondThread).run(recordPiece, &record);
    for (int i = 0; i < PieceThreads::kPieces; ++i) {
        EXPECT_EQ(1, record.runs[i]) << i;
        EXPECT_EQ(i % 2 == 1, pthread_equal(record.thread[i], pthread_self()) != 0) << i;
    }

    Record inline_only;
    PieceThreads(refuseEveryThread).run(recordPiece, &inline_only);
    for (int i = 0; i < PieceThreads::kPieces; ++i) {
        EXPECT_EQ(1, inline_only.runs[i]);
        EXPECT_TRUE(pthread_equal(inline_only.thread[i], pthread_self()));
    }
}

} // namespace
} // namespace jyv
