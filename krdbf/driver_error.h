// The driver's error raise: a routine anywhere in KRDBF raises a message number with an
// argument text; the entry point's guard queues it on the connection or statement and
// answers 3. A leaf header: every folder of the driver may raise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace krdbf {

// Where a raise happened: file and line, filled in at the call site by default arguments.
// (Our own small type, since the standard one is missing from clang 14 with libstdc++.)
struct SourceLocation {
    const char* file = "";
    uint32_t line = 0;

    static constexpr SourceLocation Current(const char* file = __builtin_FILE(),
                                            uint32_t line = __builtin_LINE()) noexcept {
        return SourceLocation{file, line};
    }
};

// What a raise carries. `text` is the argument text (1252) appended to the message text
// when it is queued; `where` names the raising line for diagnostics.
struct DriverError {
    uint16_t messageId;
    std::string text;
    SourceLocation where;
};

// RaiseError: throws DriverError{messageId, text}. The text is copied before anything
// else happens, so it may point into storage the unwinding frees.
[[noreturn]] void RaiseError(uint16_t messageId,
                             std::string_view text = {},
                             SourceLocation where = SourceLocation::Current());

// RaiseErrorId: the message alone, no argument text.
[[noreturn]] inline void RaiseErrorId(uint16_t messageId,
                                      SourceLocation where = SourceLocation::Current()) {
    RaiseError(messageId, {}, where);
}

}  // namespace krdbf
