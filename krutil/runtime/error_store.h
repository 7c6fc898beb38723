// The per-task last error of KRUTIL: a fixed table of 50 entries (entry 0 never handed
// out), found by task id, taken over from tasks that never registered. Callers in other
// libraries read it with BEUERGET; everything inside KRUTIL records through RecordError.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/task.h"

namespace krutil {

// Records code for the calling task with text, or, for a null text, the message text of
// code from KRUTIL's string table (at most 511 characters). 0, or -3 when no entry can be
// had (the error is lost) or the text buffer cannot be allocated (the code stays recorded).
int16_t RecordError(int16_t code, const char* text = nullptr);

// The calling task's last error (the body of BEUERGET): *code (when code is not null) and
// its text in buffer of size bytes. 0; -1 when the text was cut to size - 1 characters. A
// task without an entry gets code 0 and "". Size 0 (or a null buffer) writes nothing and
// answers -1 when the task has a text. Reading does not clear the error.
int16_t GetLastError(int16_t* code, char* buffer, uint16_t size);

// Registration of the calling task (the body of BEUDBLIB): flag != 0 increments the entry's
// count and returns the count before; flag 0 decrements and returns the count after. A
// task that gets no entry (table full) answers 0 and nothing changes. The count stays
// within 0..32767: deregistering at 0 answers 0 and leaves the entry free for takeover.
int16_t RegisterLibrary(int16_t flag);

// The table behind those three functions; one instance lives in KRUTIL, tests make their
// own. Not locked: the callers hold platform::CallLock.
class ErrorStore {
public:
    static constexpr int kEntryCount = 50;      // entry 0 is never handed out
    static constexpr uint16_t kTextSize = 512;  // text buffer, terminator included

    struct ErrorEntry {
        int16_t errorCode = 0;
        std::unique_ptr<char[]> errorText;  // allocated at the first error, never freed
        int16_t libraryCount = 0;
        platform::TaskId task = 0;
    };

    // Allocator of the 512-byte text buffers; null from it means "out of memory". Tests
    // replace it to make the allocation fail.
    using TextAllocator = std::unique_ptr<char[]> (*)();

    ErrorStore();

    // The entry number of task (1..49), or 0 when it has none. With create, a task without
    // an entry takes the first used entry whose libraryCount is 0, else a new one; 0 when
    // all 49 are held by registered tasks. A taken entry is cleared (code 0, count 0) but
    // keeps its text buffer for the new task.
    int FindEntry(platform::TaskId task, bool create);

    int16_t Record(platform::TaskId task, int16_t code, const char* text);
    int16_t Get(platform::TaskId task, int16_t* code, char* buffer, uint16_t size) const;
    int16_t Register(platform::TaskId task, int16_t flag);

    // The highest entry number handed out plus one (1 while empty); never shrinks.
    int CountInUse() const { return countInUse_; }

    void SetTextAllocator(TextAllocator allocator) { allocator_ = allocator; }

private:
    int FindExisting(platform::TaskId task) const;

    std::array<ErrorEntry, kEntryCount> entries_;
    int countInUse_ = 1;
    TextAllocator allocator_;
};

// KRUTIL's one store (process-wide, like the library's data segment).
ErrorStore& TheErrorStore();

}  // namespace krutil
