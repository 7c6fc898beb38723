// Formatting a value as text through a compiled mask: number sections (digit positions,
// grouping, rounding, scaling, scientific notation, the general, fixed and currency
// formats) and date sections (codes for year, month, day, names, time and AM/PM), with
// the separators and names of the locale record the section asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kr_types.h"
#include "krutil/export.h"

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

// A mask looked at once for the two layouts that most values go through, so that value after
// value is written straight into the caller's buffer:
//   PlainNumber  a number section of digit positions ('#' or 'Z' before '0' or '9') and at most
//                one point with '0' or '9' before '#' or 'Z' after it, no other section, for a
//                number type (the general format of a packed decimal compiles to this);
//   NumericDate  a date section of numeric codes (year, month, day, hour, minute, second),
//                AM/PM and literals, for the date type (general date formats are expanded).
// Any other mask, and any value these layouts do not cover (a NULL or cut value, a number
// too long for its section, a date that is empty or not a date), goes through FormatValue.
// A prepared format holds the separators of the settings it was made under: it is made again
// when they change (LocaleGeneration).
struct PreparedFormat {
    enum class Kind : uint8_t { General, PlainNumber, NumericDate };

    // A code of a numeric date: the field, its least digits, and for seconds the decimals.
    struct DateStep {
        char letter = 0;     // 'Y' 'M' 'D' 'H' 'h' (twelve-hour) 'I' 'S' 'A', or 0 for literal
        uint8_t digits = 1;  // for 'A' the form: the digit after the letter
        uint8_t decimals = 0;
        char literal = 0;
    };

    static constexpr size_t kDateSteps = 32;

    Kind kind = Kind::General;
    int16_t type = 0;  // the base type the mask was compiled for
    uint32_t width = 0;
    bool us = false;  // "[US]": the fixed US conventions
    char decimalSeparator = '.';
    // PlainNumber: integer positions, of them the last ones that always show a digit; the
    // decimal positions, of them the first ones that always show a digit; the point.
    int16_t integerPositions = 0;
    int16_t integerShown = 0;
    int16_t decimalPositions = 0;
    int16_t decimalShown = 0;
    bool point = false;
    // A packed decimal's digits and, of them, its fraction digits.
    int32_t packedDigits = 0;
    int32_t packedFraction = 0;
    // NumericDate
    uint8_t stepCount = 0;
    DateStep steps[kDateSteps];
};

// Looks at a sound mask (CheckMask gave 0). Requires: the caller holds platform::CallLock.
KR_KRUTIL_API PreparedFormat PrepareFormat(const BcvMask& mask);

// Formats value as FormatValue does, into out: at most `limit` characters and a terminator
// (limit + 1 bytes); *outLength receives the characters written, -2 for NULL (out then holds
// the empty text). Results and recorded failures are FormatValue's. Requires: prepared was
// made from mask under the current settings; the caller holds platform::CallLock.
KR_KRUTIL_API int16_t FormatPrepared(const BcvMask& mask,
                                     const PreparedFormat& prepared,
                                     const void* value,
                                     int32_t valueLength,
                                     char* out,
                                     size_t limit,
                                     int32_t* outLength);

}  // namespace krutil::convert
