// Formatting a value as text through a compiled mask: number sections (digit positions,
// grouping, rounding, scaling, scientific notation, the general, fixed and currency
// formats) and date sections (codes for year, month, day, names, time and AM/PM), with
// the separators and names of the locale record the section asks for.
#pragma once

#include <cstdint>
#include <string>

#include "kr_types.h"

namespace krutil::convert {

// Formats value (valueLength: -2 NULL, -1 cut, else the value's length, used for text and
// dates: a date value shorter than 26 characters, or ended by a zero byte, is read that far
// and completed from the empty date) of the mask's type and width into out (replaced). Results: 0;
// -2 for NULL (out empty); 3508 for a cut value; 3509 for a date that names no real date (or a text
// longer than 40 characters given to a date mask); 3513 for a NaN or infinite float; errors of the
// date conversion. Every failure is recorded for the calling task. Text values (types 1, 2) through
// a number mask are copied unchanged. An empty date (year 0) through a mask with date elements
// gives an empty text. Requires: value holds what its type needs; the caller holds
// platform::CallLock.
int16_t FormatValue(const BcvMask& mask, const void* value, int32_t valueLength, std::string& out);

}  // namespace krutil::convert
