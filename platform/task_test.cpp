#include "platform/task.h"

#include <gtest/gtest.h>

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
