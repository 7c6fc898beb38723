// Conversions between the non-text value types: to 32- and 16-bit integers, to single and
// double floats, to packed decimals and to date texts. Text sources are not parsed here
// (the text reader does that). Only the exact expansion of a float into a decimal allocates
// (scratch digits); its std::bad_alloc is the one exception that can leave, and the exports
// turn it into the out-of-memory message.
#pragma once

#include <cstdint>
#include <optional>

#include "krutil/convert/value_types.h"

namespace krutil::convert {

// Shared contract of the six conversions below:
// - out receives the value in the target's layout (value buffers may be unaligned);
//   source is read according to sourceType and sourceWidth (sourceLength serves text only
//   and is otherwise ignored).
// - Result 0 on success; 3 for a text source (nothing recorded, out untouched); 0 without
//   writing for a source type outside 1..8 (except ToDecimal, which zeroes its output);
//   otherwise a message number that was recorded for the calling task with RecordError
//   (out is then unspecified but never written past the target's size).
// - NaN and infinite float sources are overflow for every target that checks ranges.
// - A date source whose fields name no real date (month 13, day 32, February 30), whose
//   carried fields hold characters other than digits, or whose time lies beyond 23:59:59
//   fails with 3509 (the date part is checked unless the width says time only, the time
//   part unless it says date only).
// Requires: out holds the target's size (4, 2, 8, 4, the decimal's P / 2 + 1 bytes, 27);
// source holds the size its type and width imply.

// 32-bit integer. Overflow 3514, or 3511 when sourceType carries k16BitTarget. Decimals
// and floats are truncated toward zero; a date gives its day number (0 for the empty date
// and for a time-only descriptor).
int16_t ToInt32(
    void* out, const void* source, int32_t sourceLength, int16_t sourceType, uint32_t sourceWidth);
// 16-bit integer: ToInt32 with k16BitTarget, then 3511 outside -32768..32767.
int16_t ToInt16(
    void* out, const void* source, int32_t sourceLength, int16_t sourceType, uint32_t sourceWidth);
// Double. A date gives day number + seconds / 86400 + microseconds / 86400e6 (date-only
// width: no time; time-only width: no day number; empty date: day number 0). A packed
// decimal beyond a double's range fails with 3513.
int16_t ToFloat64(
    void* out, const void* source, int32_t sourceLength, int16_t sourceType, uint32_t sourceWidth);
// Single float: ToFloat64, then 3510 when the magnitude exceeds 3.402823466e38, lies above 0
// and below 1.175494351e-38 (either sign), or is NaN.
int16_t ToFloat32(
    void* out, const void* source, int32_t sourceLength, int16_t sourceType, uint32_t sourceWidth);
// Packed decimal of targetWidth: the output's P / 2 + 1 bytes are zeroed first. Overflow
// (more integer digits than the target's integer positions, or as many for a negative
// value when the target has kSignInWidth) 3512. A decimal source keeps its sign nibble;
// floats and dates are rounded to P significant digits (at most 8 for a single float, 16
// otherwise), halves away from zero, from the exact binary value.
int16_t ToDecimal(void* out,
                  uint32_t targetWidth,
                  const void* source,
                  int32_t sourceLength,
                  int16_t sourceType,
                  uint32_t sourceWidth);
// Date text (27 bytes written: 26 characters and a terminator). Integers are day numbers;
// floats carry the time as the fraction of the day; a decimal goes through its double; a
// date text is copied (26 characters, terminator added). A whole part of 0 gives the date
// part "0000-00-00". A day number outside 0001-01-01..9999-12-31 (also a negative, NaN or
// infinite float) fails with 3509.
int16_t ToDate(
    void* out, const void* source, int32_t sourceLength, int16_t sourceType, uint32_t sourceWidth);

// Helpers for the mask formatter and the text reader (nothing recorded):

// The double of a packed decimal, accumulated four digits at a time; when that passes a
// double's range, the correctly rounded value (infinite only beyond the range).
double DecimalToDouble(const uint8_t* value, const DecimalWidth& width);
// The double of a date text read per width (see ToFloat64); empty when its fields name no
// real date or hold what no date holds (see the contract above).
std::optional<double> DateTextToDouble(const char* text, uint32_t width);
// Fills out (27 bytes, terminated) with the date of value (day number + fraction).
// False, with nothing written, when the day number lies outside the years 1 to 9999 or the
// value is negative, NaN or infinite.
bool DoubleToDateText(double value, char* out);

}  // namespace krutil::convert
