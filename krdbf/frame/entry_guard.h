// The error boundary of the driver's entry points. EntryGuard runs an entry point's body:
// a raised DriverError is queued on the entry point's object and answers 3; running out of
// memory queues 1503 and answers 3; any other exception is an internal fault (assertion
// box and a line in the dump file) and answers 3. DriverCall wraps an export: it holds the
// call lock and lets nothing escape.
#pragma once

#include <cstdint>
#include <exception>
#include <new>

#include "common/assert.h"
#include "krdbf/driver_error.h"
#include "krdbf/frame/error_queue.h"
#include "krdbf/messages.h"
#include "platform/task.h"

namespace krdbf {

constexpr int16_t kResultOk = 0;
constexpr int16_t kResultWarnings = 1;
constexpr int16_t kResultCancelled = 2;
constexpr int16_t kResultError = 3;
constexpr int16_t kResultNoMemory = -3;
constexpr int16_t kResultNoData = -5;
constexpr int16_t kResultNullHandle = -6;

// Reports an exception that no guard expected: the assertion box and the dump file. Never
// throws.
void InternalFault(const char* what) noexcept;
// Reports a failed KR_ASSERT the same way, with the condition, file and line it names.
void InternalFault(const common::AssertionFailure& failure) noexcept;
// Inside a catch block: reports the exception in flight as one of the two above.
void InternalFaultInFlight() noexcept;

template <class Fn>
int16_t EntryGuard(ErrorCarrier& object, Fn&& body) noexcept {
    try {
        return body();
    } catch (const DriverError& error) {
        QueueError(object, kEntryError, error.messageId, error.text);
    } catch (const std::bad_alloc&) {
        QueueError(object, kEntryError, kMsgOutOfMemory, {});
    } catch (...) {
        InternalFaultInFlight();
    }
    return kResultError;
}

template <class Result, class Fn>
Result DriverCall(Result onFault, Fn&& body) noexcept {
    try {
        platform::CallLock lock;
        return body();
    } catch (...) {
        InternalFaultInFlight();
    }
    return onFault;
}

}  // namespace krdbf
