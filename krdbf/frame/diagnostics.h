// Diagnostics: the assertion box for broken internal invariants, and the developer's
// tracing aids that append time-stamped lines to a dump file (.DMP) and plain lines to a
// warning file (.WRN) next to the driver library. No operation of the driver writes the
// files; they exist to be called while developing. Files open on first use and stay open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace krdbf {

// Assert: shows a warning message box captioned "ASSERTION FAILURE" (no owner) with
// message (when not null), then a line end and "   File: " source, then a line end and
// "   Line: " line; returns when it is dismissed and the caller goes on.
void Assert(const char* message, const char* source, int line);

// DumpLine: appends "hh:mm:ss.cc " text CR LF to the dump file and commits it. Nothing is
// written when the file cannot be opened (tried again at the next line).
void DumpLine(const std::string& text);
// label followed by the number(s) in decimal, separated by ", ".
void DumpNumber(const char* label, int32_t value);
void DumpNumbers(const char* label, int32_t first, int32_t second);
// label followed by " XX" for each byte (upper-case hex), at most 2048 bytes.
void DumpHex(const char* label, const void* bytes, size_t count);
// label followed by the text(s), "NULL" for a missing one, separated by ", ".
void DumpText(const char* label, const char* text);
void DumpTexts(const char* label, const char* first, const char* second);
// label followed by the values as four hex digits each, in segment:offset pairs
// ("1234:ABCD", "1234:ABCD, 0000:0010").
void DumpWords(const char* label, uint16_t segment, uint16_t offset);
void DumpWords(
    const char* label, uint16_t segment1, uint16_t offset1, uint16_t segment2, uint16_t offset2);

// Accumulators: 99 entries (numbered 1 to 99) of an accumulated time and a count.
// AccumulatorStart/AccumulatorStop add the milliseconds between them to the entry and count
// one; numbers outside 1..99 are ignored.
constexpr int kAccumulatorCount = 99;
void AccumulatorStart(int number);
void AccumulatorStop(int number);
// DumpAccumulators: for each used entry a line "N, h:mm:ss.cc" with its time, and for each
// entry with a count a line "Accumulator: N, count".
void DumpAccumulators();

// WarnLine: appends text and CR LF to the warning file. When the file cannot be opened
// the failure is remembered and no further attempt is made.
void WarnLine(const std::string& text);

// The dump and warning files are the driver library's path with its extension replaced by
// "DMP" or "WRN". Tests redirect them: base is a host path without extension ("" goes back
// to the library's path); open files are closed, the accumulators and the remembered
// failure are reset.
void ResetDiagnosticsForTesting(const std::string& base);

}  // namespace krdbf
