// Julian day numbers of the proleptic Gregorian calendar. The conversion back walks the
// calendar's cycles: 400 years (146097 days), 100 years (36524), 4 years (1461), 1 year.
#include "krutil/convert/calendar.h"

namespace krutil::convert {

namespace {

// Day number of 0001-01-01 less one: day numbers count from this day as day 0 of the
// cycle arithmetic below.
constexpr int32_t kCycleBase = kFirstDayNumber;
constexpr int32_t kDaysPer400Years = 146097;
constexpr int32_t kDaysPer100Years = 36524;
constexpr int32_t kDaysPer4Years = 1461;
constexpr int32_t kDaysPerYear = 365;

constexpr int32_t kDaysBeforeMonth[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

}  // namespace

bool IsLeapYear(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t DaysInMonth(int32_t year, int32_t month) {
    static constexpr int32_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return kLengths[month - 1] + ((month == 2 && IsLeapYear(year)) ? 1 : 0);
}

int32_t DayNumberFromCivil(int32_t year, int32_t month, int32_t day) {
    const int32_t yearsBefore = year - 1;
    const int32_t daysBeforeYear =
        yearsBefore * kDaysPerYear + yearsBefore / 4 - yearsBefore / 100 + yearsBefore / 400;
    return kCycleBase + daysBeforeYear + kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month - 1] +
           (day - 1);
}

std::optional<CivilDate> CivilFromDayNumber(int32_t dayNumber) {
    if (dayNumber < kFirstDayNumber || dayNumber > kLastDayNumber) {
        return std::nullopt;
    }
    int32_t days = dayNumber - kCycleBase;
    const int32_t cycles400 = days / kDaysPer400Years;
    days %= kDaysPer400Years;
    int32_t cycles100 = days / kDaysPer100Years;
    if (cycles100 == 4) {  // the last day of a 400-year cycle belongs to its leap year
        cycles100 = 3;
    }
    days -= cycles100 * kDaysPer100Years;
    const int32_t cycles4 = days / kDaysPer4Years;
    days %= kDaysPer4Years;
    int32_t years = days / kDaysPerYear;
    if (years == 4) {  // the last day of a 4-year cycle belongs to its leap year
        years = 3;
    }
    days -= years * kDaysPerYear;

    CivilDate date{};
    date.year = 1 + cycles400 * 400 + cycles100 * 100 + cycles4 * 4 + years;
    const int32_t(&before)[12] = kDaysBeforeMonth[IsLeapYear(date.year) ? 1 : 0];
    int32_t month = 12;
    while (month > 1 && before[month - 1] > days) {
        --month;
    }
    date.month = month;
    date.day = days - before[month - 1] + 1;
    return date;
}

std::optional<int32_t> DayNumberOfFields(const DateFields& fields) {
    if (fields.year == 0) {
        return 0;
    }
    if (fields.year < 1 || fields.year > 9999 || fields.month < 1 || fields.month > 12 ||
        fields.day < 1 || fields.day > DaysInMonth(fields.year, fields.month)) {
        return std::nullopt;
    }
    return DayNumberFromCivil(fields.year, fields.month, fields.day);
}

int32_t WeekdayOfDayNumber(int32_t dayNumber) {
    // Day number 0 was a Monday; (n + 1) mod 7 counts from Sunday.
    const int32_t weekday = (dayNumber + 1) % 7;
    return weekday < 0 ? weekday + 7 : weekday;
}

}  // namespace krutil::convert
