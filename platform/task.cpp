// Task ids per thread, the test override, and the call mutex.
#include "platform/task.h"

#include <deque>
#include <mutex>

namespace platform {

namespace {

constexpr uint32_t kLastId = 0xFFFF;

// Ids are 16 bits wide. Each is handed out fresh once; after that only the ids of threads
// that have ended come back (the longest-ended first), so that a new thread never shares
// the id, and with it the entries and handles, of a thread that still runs.
struct TaskIds {
    std::mutex mutex;
    uint32_t next = 1;            // kLastId + 1 once every id was handed out
    std::deque<TaskId> released;  // ids of ended threads, oldest first
    uint32_t wrapped = 0;         // only when 65535 threads run at once
};

TaskIds& Ids() {
    // Never destroyed: threads may end after static destruction began.
    static auto* ids = new TaskIds;
    return *ids;
}

TaskId AcquireId() {
    TaskIds& ids = Ids();
    std::lock_guard<std::mutex> lock(ids.mutex);
    if (ids.next <= kLastId) {
        return static_cast<TaskId>(ids.next++);
    }
    if (!ids.released.empty()) {
        const TaskId id = ids.released.front();
        ids.released.pop_front();
        return id;
    }
    // Every id belongs to a running thread: sharing one cannot be avoided.
    return static_cast<TaskId>(1 + ids.wrapped++ % kLastId);
}

// The id of the calling thread, given back when the thread ends.
struct AssignedTask {
    TaskId id = 0;

    ~AssignedTask() {
        if (id == 0) {
            return;
        }
        try {
            TaskIds& ids = Ids();
            std::lock_guard<std::mutex> lock(ids.mutex);
            ids.released.push_back(id);
        } catch (...) {
            // Out of memory at thread exit: the id is simply not reused.
        }
    }
};

thread_local AssignedTask assignedTask;
thread_local TaskId overrideTask = 0;

}  // namespace

TaskId CurrentTask() {
    if (overrideTask != 0) {
        return overrideTask;
    }
    if (assignedTask.id == 0) {
        assignedTask.id = AcquireId();
    }
    return assignedTask.id;
}

void SetNextTaskIdForTesting(uint32_t next) {
    TaskIds& ids = Ids();
    std::lock_guard<std::mutex> lock(ids.mutex);
    ids.next = next;
}

ScopedTask::ScopedTask(TaskId task) : previous_(overrideTask) {
    overrideTask = task;
}

ScopedTask::~ScopedTask() {
    overrideTask = previous_;
}

std::recursive_mutex& CallMutex() {
    // Never destroyed: exports may still run from other threads' exit paths.
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

}  // namespace platform
