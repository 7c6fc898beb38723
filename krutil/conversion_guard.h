// The edge of every value-conversion export: the body runs under the call lock, and an
// escaping exception (only an allocation can fail there) becomes the recorded
// out-of-memory message. Nothing unwinds into the C caller.
#pragma once

#include <cstdint>

#include "krutil/messages.h"
#include "krutil/runtime/error_store.h"
#include "platform/task.h"

namespace krutil {

template <class Body>
int16_t ConversionCall(Body body) noexcept {
    try {
        platform::CallLock lock;
        return body();
    } catch (...) {
        try {
            platform::CallLock lock;
            RecordError(static_cast<int16_t>(kMsgOutOfMemory));
        } catch (...) {
        }
        return static_cast<int16_t>(kMsgOutOfMemory);
    }
}

}  // namespace krutil
