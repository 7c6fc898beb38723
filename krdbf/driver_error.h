// The driver's error raise: a routine anywhere in KRDBF raises a message number with an
// argument text; the entry point's guard queues it on the connection or statement and
// answers 3. A leaf header: every folder of the driver may raise.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace krdbf {

// What a raise carries. `text` is the argument text (1252) appended to the message text
// when it is queued; `where` names the raising line for diagnostics.
struct DriverError {
    uint16_t messageId;
    std::string text;
    std::source_location where;
};

// RaiseError: throws DriverError{messageId, text}. The text is copied before anything
// else happens, so it may point into storage the unwinding frees.
[[noreturn]] void RaiseError(uint16_t messageId,
                             std::string_view text = {},
                             std::source_location where = std::source_location::current());

// RaiseErrorId: the message alone, no argument text.
[[noreturn]] inline void RaiseErrorId(
    uint16_t messageId, std::source_location where = std::source_location::current()) {
    RaiseError(messageId, {}, where);
}

}  // namespace krdbf
