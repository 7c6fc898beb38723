// Task ids per thread, the test override, and the call mutex.
#include "platform/task.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<uint16_t> nextTaskId{1};
thread_local TaskId assignedTask = 0;
thread_local TaskId overrideTask = 0;

}  // namespace

TaskId CurrentTask() {
    if (overrideTask != 0) {
        return overrideTask;
    }
    if (assignedTask == 0) {
        // Ids wrap after 65535 threads; 0 is skipped so that no thread ever reads as "none".
        TaskId id = 0;
        while (id == 0) {
            id = nextTaskId.fetch_add(1, std::memory_order_relaxed);
        }
        assignedTask = id;
    }
    return assignedTask;
}

ScopedTask::ScopedTask(TaskId task) : previous_(overrideTask) { overrideTask = task; }

ScopedTask::~ScopedTask() { overrideTask = previous_; }

std::recursive_mutex& CallMutex() {
    // Never destroyed: exports may still run from other threads' exit paths.
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

}  // namespace platform
