// The SQL engine's dates: a date is a double holding the Julian day number of a Gregorian
// date (2000-01-01 is 2451545, so the difference of two dates is a number of days), and the
// dBASE empty date is the blank date 1e100. This file converts between day numbers and
// year/month/day, reads the YYYYMMDD characters of D fields, reads and writes date texts in
// the three orders, and gives today's date from the platform clock.
//
// Only the years 1 to 9999 are dates: texts and fields outside them are refused or read as
// blank, and a day number outside them (reached by arithmetic) cannot be split into parts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace krdbf::sql {

// The blank date, the dBASE empty date. Compared exactly, never by tolerance.
constexpr double kBlankDate = 1e100;

// The day numbers of 0001-01-01 and 9999-12-31, the first and last day a date can hold.
constexpr int32_t kFirstDayNumber = 1721426;
constexpr int32_t kLastDayNumber = 5373484;

// Month table, indexed by month - 1 (index 12 gives the year's total): in a leap year the days
// before month m are 30 * (m - 1) + kMonthTable[m - 1], and month m has
// kMonthTable[m] - kMonthTable[m - 1] + 30 days. Non-leap years are corrected separately.
constexpr std::array<uint8_t, 13> kMonthTable = {0, 1, 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6};

struct DateParts {
    uint16_t year;
    uint16_t month;
    uint16_t day;

    friend bool operator==(const DateParts&, const DateParts&) = default;
};

// Years divisible by 4, except those divisible by 100 and not by 400.
bool IsLeapYear(uint32_t year);

// The number of days of month (1..12) in year; 0 for a month outside 1..12.
int DaysInMonth(uint32_t year, uint32_t month);

// DateFromParts: the day number of year-month-day; the blank date when day is 0 or month is
// outside 1..12 (so no value indexes outside the month table). Neither the year nor the day
// beyond the month is checked: a day past the month's end counts on into the next months.
double DateFromParts(uint16_t year, uint16_t month, uint16_t day);

// TryDateToParts: the year, month and day of date (its whole day: fractions are dropped
// toward the earlier day) into parts, and true; 0, 0, 0 and true for the blank date; false,
// parts untouched, for any other value that is not a day of the years 1 to 9999 (NaN and
// infinities included).
bool TryDateToParts(double date, DateParts& parts);

// DateToParts: TryDateToParts, raising 3940 "Ungültiges Datum: " with the day number as
// argument for a value that is neither the blank date nor a day of the years 1 to 9999.
DateParts DateToParts(double date);

// DateFromField: the date in the characters of a D field (YYYYMMDD). A first character blank,
// an empty field, and anything that is not eight digits naming a real day of the years 1 to
// 9999 (damaged or partly blank fields such as "1999    " or "19991300") give the blank date.
double DateFromField(std::string_view field);

// Outcome of reading a date text without raising.
enum class DateTextResult : uint8_t {
    Ok,
    Invalid,   // 3940: a character that is not a digit, white space or the separator, a
               // fourth part, a part above 65535, or a year above 9999
    BadMonth,  // 3941: month 0 or above 12
    BadDay,    // 3942: day 0, beyond the month, or February 29 outside leap years
};

// TryParseDate: reads text (up to its end or a zero byte) as up to three numbers separated
// by separator; order 1 takes them as day, month, year, order 2 as year, month, day (with
// fewer than two separators as month, day), any other order as month, day, year. White space
// is skipped anywhere; a separator that is white space itself still separates. A year below
// 100 has 1900 added; with exactly one separator the year is the current one (Today). A
// text of nothing but blanks, separators and zeros gives the blank date. On success *date
// receives the day number; otherwise it is left alone.
DateTextResult TryParseDate(std::string_view text, int16_t order, char separator, double* date);

// ParseDate: TryParseDate, raising 3940 "Ungültiges Datum: ", 3941 "Falscher Monat: " or 3942
// "Falscher Tag: " with text as argument.
double ParseDate(std::string_view text, int16_t order, char separator);

// Buffer sizes for the texts below, the terminating zero included.
constexpr size_t kFormatDateSize = 11;
constexpr size_t kDtosSize = 9;

// FormatDate: date as text into buffer, zero-terminated; the number of characters before the
// first zero byte (so a zero separator ends the text after the first part). The order is
// format % 10: 1 day.month.year, 2 year.month.day, anything else month.day.year; a format of
// 10 or more writes the year with four digits, otherwise with two (year % 100). Each part has
// two digits with a leading zero, the year two or four; parts are joined by separator. The
// blank date is written as blanks in the same shape ("  /  /  ", "  /  /    ").
// Raises 3940 as DateToParts. Requires: buffer holds kFormatDateSize bytes.
size_t FormatDate(double date, int16_t format, char separator, char* buffer);

// FormatDtos: date as the eight characters YYYYMMDD, zero-terminated; eight blanks for the
// blank date. Raises 3940 as DateToParts. Requires: buffer holds kDtosSize bytes.
void FormatDtos(double date, char* buffer);

// Today: the date of the platform clock (platform::Now, which tests may freeze).
DateParts Today();

// TodayDate: today's day number, the value DATE() folds into.
double TodayDate();

}  // namespace krdbf::sql
