// Calendar arithmetic of date values: Julian day numbers in the proleptic Gregorian
// calendar (leap years every fourth year except centuries not divisible by 400) for the
// years 1 to 9999, and the fraction of the day carried by a time.
#pragma once

#include <cstdint>
#include <optional>

#include "krutil/convert/value_types.h"

namespace krutil::convert {

constexpr int32_t kFirstDayNumber = 1721426;      // 0001-01-01
constexpr int32_t kLastDayNumber = 5373484;       // 9999-12-31
constexpr int32_t kUnixEpochDayNumber = 2440588;  // 1970-01-01
constexpr double kSecondsPerDay = 86400.0;

bool IsLeapYear(int32_t year);
// Days of month (1..12) in year; 0 for a month outside 1..12.
int32_t DaysInMonth(int32_t year, int32_t month);

// Day number of year-month-day. Requires: 1 <= year <= 9999, 1 <= month <= 12,
// 1 <= day <= DaysInMonth(year, month).
int32_t DayNumberFromCivil(int32_t year, int32_t month, int32_t day);

struct CivilDate {
    int32_t year;
    int32_t month;
    int32_t day;
};

// Year, month and day of a day number; empty outside kFirstDayNumber..kLastDayNumber.
std::optional<CivilDate> CivilFromDayNumber(int32_t dayNumber);

// Day number of a date text's date part: 0 for the empty date (year 0); empty optional
// when the fields name no real date (month or day out of range). Time fields are ignored.
std::optional<int32_t> DayNumberOfFields(const DateFields& fields);

// Day of the week of a day number, 0 Sunday .. 6 Saturday.
int32_t WeekdayOfDayNumber(int32_t dayNumber);

}  // namespace krutil::convert
