// Task ids per thread (distinct, never 0, reused only from ended threads), the test
// override and the call lock.
#include "platform/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace platform {
namespace {

TEST(TaskTest, ThreadsGetDistinctNonZeroIds) {
    TaskId main = CurrentTask();
    TaskId other = 0;
    std::thread([&] { other = CurrentTask(); }).join();
    EXPECT_NE(main, 0);
    EXPECT_NE(other, 0);
    EXPECT_NE(main, other);
    EXPECT_EQ(main, CurrentTask());
}

// After the last fresh id, new threads get the ids of ended threads (the longest-ended
// first), never the id of a thread that still runs.
TEST(TaskTest, IdsComeBackOnlyFromEndedThreads) {
    const TaskId main = CurrentTask();
    SetNextTaskIdForTesting(65534);
    TaskId ended = 0;
    std::thread([&] { ended = CurrentTask(); }).join();
    EXPECT_EQ(ended, 65534);

    std::mutex gate;
    std::unique_lock<std::mutex> hold(gate);
    TaskId running = 0;
    std::atomic<bool> started{false};
    std::thread alive([&] {
        running = CurrentTask();
        started = true;
        std::lock_guard<std::mutex> wait(gate);  // runs until the test lets it go
    });
    while (!started) {
        std::this_thread::yield();
    }
    EXPECT_EQ(running, 65535);

    TaskId fresh = 0;
    std::thread([&] { fresh = CurrentTask(); }).join();
    EXPECT_EQ(fresh, ended);
    EXPECT_NE(fresh, running);
    EXPECT_NE(fresh, main);
    hold.unlock();
    alive.join();
}

TEST(TaskTest, ScopedTaskOverridesAndNests) {
    TaskId own = CurrentTask();
    {
        ScopedTask outer(500);
        EXPECT_EQ(CurrentTask(), 500);
        {
            ScopedTask inner(501);
            EXPECT_EQ(CurrentTask(), 501);
        }
        EXPECT_EQ(CurrentTask(), 500);
    }
    EXPECT_EQ(CurrentTask(), own);
}

TEST(TaskTest, CallLockIsRecursiveAndExcludesOtherThreads) {
    CallLock outer;
    CallLock inner;  // the same thread may take it again
    bool taken = true;
    std::thread([&] { taken = CallMutex().try_lock(); }).join();
    EXPECT_FALSE(taken);
}

}  // namespace
}  // namespace platform
