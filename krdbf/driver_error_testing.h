// Test support for every folder of the driver: the message a call raised.
#pragma once

#include <cstdint>
#include <functional>

#include "krdbf/driver_error.h"

namespace krdbf::testing {

// The message number call raised, 0 when it returned.
inline uint16_t RaisedBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const DriverError& error) {
        return error.messageId;
    }
    return 0;
}

}  // namespace krdbf::testing
