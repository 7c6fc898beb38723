// The internal-fault path of the entry points: an exception that no routine of the driver
// raises on purpose is a programming fault. It is shown with the assertion box and written
// to the dump file, and the entry point answers 3.
#include "krdbf/frame/entry_guard.h"

#include <string>

#include "krdbf/frame/diagnostics.h"

namespace krdbf {

void InternalFault(const char* what) noexcept {
    try {
        std::string text = "Internal fault: ";
        text += what == nullptr ? "unknown exception" : what;
        Assert(text.c_str(), "krdbf", 0);
        DumpLine(text);
    } catch (...) {
        // Nothing more can be reported.
    }
}

void InternalFault(const common::AssertionFailure& failure) noexcept {
    try {
        Assert(failure.Condition(), failure.File(), static_cast<int>(failure.Line()));
        DumpLine(std::string("Assertion failed: ") + failure.Condition() + " (" + failure.File() +
                 ":" + std::to_string(failure.Line()) + ")");
    } catch (...) {
        // Nothing more can be reported.
    }
}

void InternalFaultInFlight() noexcept {
    try {
        throw;
    } catch (const common::AssertionFailure& failure) {
        InternalFault(failure);
    } catch (const std::exception& error) {
        InternalFault(error.what());
    } catch (...) {
        InternalFault(nullptr);
    }
}

}  // namespace krdbf
