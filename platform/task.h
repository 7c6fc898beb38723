// Task identity and the process-wide call lock.
//
// A "task" is the calling thread. Every thread gets a small non-zero id the first time it
// asks; a test can make the current thread act as another task with ScopedTask. Every
// export of KRLIB, KRDBF and KRUTIL runs under CallMutex(), one recursive mutex for all
// three libraries, so that calls never interleave (KRLIB -> KRDBF -> KRUTIL nest freely).
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/export.h"

namespace platform {

using TaskId = uint16_t;

// The calling thread's task id: the ScopedTask override when one is active, else an id
// assigned on first use (1, 2, 3, ...; never 0). Once all 65535 ids were handed out, a new
// thread gets the id of the thread that ended longest ago, never that of a running thread
// (unless 65535 run at once).
KR_PLATFORM_API TaskId CurrentTask();

// The next fresh id to hand out (65536: none left, so ended threads' ids come back). Tests
// only.
KR_PLATFORM_API void SetNextTaskIdForTesting(uint32_t next);

// Makes the current thread report `task` until destruction; nests (the previous override
// comes back). Requires: task != 0.
class KR_PLATFORM_API ScopedTask {
public:
    explicit ScopedTask(TaskId task);
    ~ScopedTask();
    ScopedTask(const ScopedTask&) = delete;
    ScopedTask& operator=(const ScopedTask&) = delete;

private:
    TaskId previous_;
};

// The one recursive mutex that every export takes.
KR_PLATFORM_API std::recursive_mutex& CallMutex();

// RAII holder of CallMutex() for the body of an export.
class CallLock {
public:
    CallLock() : lock_(CallMutex()) {}

private:
    std::lock_guard<std::recursive_mutex> lock_;
};

}  // namespace platform
