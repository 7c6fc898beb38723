// Day numbers and number texts as the expression compiler needs them for constants: the
// day number of a calendar date (2000-01-01 is 2451545), today's date, the reading of a
// date constant's text, and the reading of a number constant's text.
#pragma once

#include <cstdint>

namespace krdbf::sql {

constexpr double kBlankDate = 1e100;

struct DateParts {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;
};

// DateFromParts: the day number; the blank date when day is 0.
double DateFromParts(uint16_t year, uint16_t month, uint16_t day);

// Today: the date of the system clock (local time).
DateParts Today();

// ParseDate: up to three numbers separated by separator, white space skipped anywhere;
// order 0 month/day/year, 1 day/month/year, 2 year/month/day (with two separators). All
// parts 0: the blank date; a year below 100 gets 1900 added; month and day alone take the
// current year. Raises 3940 "Ungültiges Datum: " (another character, a fourth part, a part
// beyond 16 bits), 3941 "Falscher Monat: ", 3942 "Falscher Tag: ", each with the text.
double ParseDate(const char* text, int order, char separator);

// TextToNumber: blanks, an optional sign, blanks, digits with at most one "."; the first
// other character ends the number; no digits give 0.
double TextToNumber(const char* text);

}  // namespace krdbf::sql
