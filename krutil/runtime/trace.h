// Trace files: a file created by name that receives one line per write, composed through a
// small format language and ended by CR LF, optionally committed to disk line by line.
// Trace objects live in a table of 16-bit handles (never 0); a stale handle is ignored.
// Nothing here reports a failure to the writer: tracing must never disturb the traced.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/dos.h"

namespace krutil {

// One open trace file.
struct TraceFile {
    platform::dos::Handle fileHandle = 0;  // 0 once closed
    bool commitEachLine = false;
    std::string fileName;  // as given at open
};

class TraceTable {
public:
    // Longest trace path; a longer one is refused.
    static constexpr size_t kMaxPathLength = 79;

    TraceTable() = default;
    ~TraceTable();
    TraceTable(const TraceTable&) = delete;
    TraceTable& operator=(const TraceTable&) = delete;

    // Creates (or truncates) the file at path through the checked open (upper case, 8.3
    // components, no white space, no device name such as CON or LPT1.LOG, at most 79
    // characters); the low byte of flags set means commit after every line. The new
    // handle, or 0 when the name is refused or the file cannot be created (then no file
    // is created and nothing stays allocated).
    uint16_t Open(const char* path, int16_t flags);

    // Closes the file and forgets the handle; 0 or a handle not open does nothing.
    void Close(uint16_t handle);

    // Writes one line: the format with its conversions, then CR LF, then a commit when the
    // file asks for it. Conversions: %d %i take an int of which the low 16 bits count,
    // signed; %u the same unsigned; %ld %li an int32_t; %lu a uint32_t; %s a const char*
    // (null writes "(null)"); '%' before any other character writes that character ("%%"
    // is "%", "%x" is "x"). A format ending in "%" or "%l" writes those characters as they
    // stand. Each run of plain characters and each conversion is one write at the file's
    // position. A write error skips the rest of the line; CR LF and the commit still
    // follow. Unknown handles and a null format write nothing.
    void Write(uint16_t handle, const char* format, va_list args);

    // The open trace of handle, or null (tests).
    const TraceFile* Find(uint16_t handle) const;

private:
    std::map<uint16_t, std::unique_ptr<TraceFile>> files_;
    uint16_t lastHandle_ = 0;
};

// KRUTIL's one table (process-wide, like the library's data segment).
TraceTable& TheTraceTable();

}  // namespace krutil
