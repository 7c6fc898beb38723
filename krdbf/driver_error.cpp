// The driver's raise: a DriverError exception that owns a copy of its argument text.
#include "krdbf/driver_error.h"

#include <new>
#include <string>
#include <utility>

namespace krdbf {

[[noreturn]] void RaiseError(uint16_t messageId, std::string_view text, SourceLocation where) {
    // The text is copied before anything else: it may point into storage that the
    // unwinding releases. When the copy cannot be made the error goes without its text.
    std::string copy;
    try {
        copy.assign(text);
    } catch (const std::bad_alloc&) {
        copy.clear();
    }
    throw DriverError{messageId, std::move(copy), where};
}

}  // namespace krdbf
