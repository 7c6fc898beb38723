// Per-task state of KRLIB: the application table (entry 0 for callers without an entry,
// entries 1 to 19 for tasks), error recording with its ageing rule, the message text, the
// return area and the task's trace lines. Entries are found by the calling task's id.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kr_types.h"
#include "krlib/text_buffer.h"
#include "platform/task.h"

extern "C" void _BEUTRACEWRITE(KRHTRACE trace, const char* format, ...);

namespace krlib {

constexpr int kApplicationCount = 20;  // entries 0 to 19
constexpr int kInitialApplicationsInUse = 5;
constexpr size_t kMessageSize = 512;     // message buffer, terminator included
constexpr int16_t kReleasedAge = 16383;  // age given to an entry whose last connection closed
constexpr int16_t kOutOfMemory = -3;

struct ApplicationEntry {
    int16_t useAge = 0;  // 0 for the entry that last recorded an error; saturates at 32767
    uint16_t openConnections = 0;
    KRHTRACE traceHandle = 0;  // entry 0: the global trace
    int16_t lastError = 0;
    std::unique_ptr<char[]> messageText;  // kMessageSize bytes once the first text was needed
    int32_t lastDbError = 0;
    std::unique_ptr<TextBuffer> returnText;  // valid until the task's next text result
    platform::TaskId task = 0;               // 0: owned by no task
};

// The entry with this number. Requires: 0 <= entry < kApplicationCount.
ApplicationEntry& Application(int entry);
// The count of entries in use (highest handed out plus one); starts at 5, never shrinks.
int ApplicationsInUse();

// findApplication: the calling task's entry number. Without create, 0 when the task has
// none. With create, finds or takes over an entry (the idle entry of greatest age, lowest
// number on ties; a task with open connections is never displaced) and clears it; 0 with
// 4105 recorded in entry 0 when all 19 are busy. A taken-over entry starts without a
// message buffer; the previous owner's buffer is kept (not freed), so that a text pointer
// that task still holds stays readable memory.
int FindApplication(bool create);

// The entry whose error a caller without a valid handle reads: its own, else entry 0.
int CallerEntry();

// krConnect's count of open connections: +1.
void HoldApplication(int entry);
// releaseApplication: -1; when it reaches 0 the entry gets age 16383 (reused first).
void ReleaseApplication(int entry);

// The ageing rule of every recorded error with a non-zero code: entries 1 up to the count
// in use grow one older (saturating at 32767), then entry's age becomes 0.
void AgeEntries(int entry);

// recordError: stores code; for a non-zero code ages the entries, makes sure the message
// buffer exists (else lastError -3 and no text), and sets the text: `text` (cut to 511
// characters) when given, else KRLIB's message of a positive code, else empty.
void RecordError(int entry, int16_t code, const char* text = nullptr);

// The message buffer of entry, created when absent; null (lastError -3) when memory runs out.
char* EnsureMessageText(int entry);

// recordUtilError, called after a KRUTIL function failed: takes the code and text KRUTIL
// last recorded for this task (BEUERGET). When KRUTIL holds no error for the task (it lost
// it: table full or no memory) the entry gets -3 with an empty text, never 0.
void RecordUtilError(int entry);

// setReturnText: the return area holds exactly these bytes (and a terminator); null with -3
// recorded when memory runs out. The result points into the return area.
char* SetReturnText(int entry, const char* bytes, size_t count);
// reserveReturnText: the return area can take size characters and a terminator at the
// returned address; null with -3 recorded when memory runs out.
char* ReserveReturnText(int entry, size_t size);

// Writes one line to the task's own trace file, if it has one (entry 0 never traces its
// callers). Arguments follow _BEUTRACEWRITE: int for %i %d %u, int32_t for %li.
template <class... Args>
void Trace(int entry, const char* format, Args... args) {
    if (entry > 0 && Application(entry).traceHandle != 0) {
        _BEUTRACEWRITE(Application(entry).traceHandle, format, args...);
    }
}

// The DB error line: "<function> DBErr is (%li)" with the entry's lastDbError.
void TraceDbError(int entry, const char* function);

// Clears the application table (trace files are left to their owners). Tests only.
void ResetApplicationTableForTesting();

}  // namespace krlib
