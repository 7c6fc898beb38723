// The edge of every KRUTIL export (BCV*, MEM*, TMP*, BEU*): ExportGuard runs an export's body
// under the call lock and lets nothing unwind into the C caller. Whatever escapes the body
// (running out of memory, a failed KR_ASSERT, anything else) ends the call with the export's
// failure answer: a plain value (a null block, 0, a temporary-file failure code), nothing for
// an export without a result, or, for the exports that record their errors per task,
// kRecordOutOfMemory. The C header declares the exports without noexcept, so each export's
// body is one call of the noexcept ExportGuard.
#pragma once

#include <cstdint>
#include <type_traits>

#include "krutil/messages.h"
#include "krutil/runtime/error_store.h"
#include "platform/task.h"

namespace krutil {

// The failure answer of an export without a result.
struct NoResult {};

inline constexpr NoResult kNoResult{};

// The failure answer of the value-conversion, locale and mask exports: the out-of-memory
// message recorded for the calling task (when the store can take it) and answered.
struct RecordOutOfMemory {};

inline constexpr RecordOutOfMemory kRecordOutOfMemory{};

// Runs body() under the call lock and answers its result, or failure's answer when anything
// escapes the body (or taking the lock fails).
template <class Failure, class Body>
auto ExportGuard(Failure failure, Body&& body) noexcept -> decltype(body()) {
    using Result = decltype(body());
    (void)failure;
    try {
        platform::CallLock lock;
        return body();
    } catch (...) {
    }
    if constexpr (std::is_same_v<Failure, RecordOutOfMemory>) {
        try {
            platform::CallLock lock;
            RecordError(static_cast<int16_t>(kMsgOutOfMemory));
        } catch (...) {
        }
        return static_cast<Result>(kMsgOutOfMemory);
    } else if constexpr (std::is_void_v<Result>) {
        static_assert(std::is_same_v<Failure, NoResult>);
    } else {
        return static_cast<Result>(failure);
    }
}

}  // namespace krutil
