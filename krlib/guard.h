// KRLIB's error boundary. Deep routines (token scanner, fetch log, file routines) abandon an
// operation with RaiseError, which throws KrError; the operation's guard records the code in
// the task's entry. ApiCall is the outermost guard of every export: it takes the call lock
// and lets nothing escape into C.
#pragma once

#include <cstdint>
#include <new>
#include <string>

#include "kr_types.h"
#include "krlib/application_table.h"
#include "krlib/handle_table.h"
#include "platform/task.h"

namespace krlib {

// A raised KRLIB error: the message number and the argument text (the offending name or
// text, may be empty).
struct KrError {
    int16_t code;
    std::string text;
};

// raiseError: abandons the current operation. Never returns.
[[noreturn]] void RaiseError(int16_t code, std::string text = {});

// The message of code followed by its argument (for texts that end in ": "), cut to 511.
std::string ComposeMessage(int16_t code, const std::string& argument);

// The steps an API function takes around its work, in this order: find the caller's entry
// (or validate a handle, which finds it) and clear its last error; write the call line to
// the task's trace; do the work; write the return line and, after a failure, the DB error
// line. The export itself runs inside ApiCall, which records a raise that escapes the work.
class TaskCall {
public:
    // The caller's entry, created when asked for (4105 in entry 0 when the table is full).
    static TaskCall ForTask(bool create);
    // checkHandle: the entry of the task that owns handle (4105 or 4101 recorded if none).
    static TaskCall ForHandle(KRHANDLE handle, uint8_t kind);

    bool ok() const { return entry_ != 0; }

    int entry() const { return entry_; }

    // krErr's value after a refused call (no entry, or an invalid handle).
    static int16_t Refused() { return Application(CallerEntry()).lastError; }

    template <class... Args>
    void TraceCall(const char* format, Args... args) const {
        Trace(entry_, format, args...);
    }

    // The return line with value (int for %i/%d, int32_t for %li/%ld), then, when
    // dbErrorName is given, "<dbErrorName> DBErr is (%li)".
    template <class Value>
    void TraceReturn(const char* format, Value value, const char* dbErrorName = nullptr) const {
        Trace(entry_, format, value);
        if (dbErrorName != nullptr) {
            TraceDbError(entry_, dbErrorName);
        }
    }

private:
    explicit TaskCall(int entry) : entry_(entry) {}

    int entry_;
};

// The body of an export: takes the call lock, runs body and returns its result. Anything
// that escapes body is recorded in the caller's entry (entry 0 without one) and gives
// `failure`, so no exception ever reaches the C caller.
template <class Result, class Body>
Result ApiCall(Result failure, Body&& body) noexcept {
    platform::CallLock lock;
    try {
        try {
            return body();
        } catch (const KrError& error) {
            RecordError(CallerEntry(), error.code);
        } catch (const std::bad_alloc&) {
            RecordError(CallerEntry(), kOutOfMemory);
        }
    } catch (...) {
        // Recording itself failed, or body threw something unexpected: the caller still gets
        // the failure result.
    }
    return failure;
}

// ApiCall for exports without a result.
template <class Body>
void ApiCallVoid(Body&& body) noexcept {
    ApiCall(0, [&] {
        body();
        return 0;
    });
}

}  // namespace krlib
