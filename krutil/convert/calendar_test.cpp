// Day numbers checked against std::chrono's civil calendar over the whole range of years
// 1 to 9999, and the leap-year rule at its edges.
#include "krutil/convert/calendar.h"

#include <gtest/gtest.h>

#include <chrono>

namespace krutil::convert {
namespace {

// std::chrono counts days from 1970-01-01, which is day number 2440588.
int32_t ChronoDayNumber(int year, unsigned month, unsigned day) {
    const std::chrono::sys_days days{std::chrono::year{year} / std::chrono::month{month} /
                                     std::chrono::day{day}};
    return static_cast<int32_t>(days.time_since_epoch().count()) + 2440588;
}

// Checks a date in both directions and against std::chrono, so an error in the table cannot pass
// as an error in the code or the reverse.
TEST(CalendarTest, KnownDayNumbers) {
    struct Case {
        int32_t year, month, day;
        int32_t dayNumber;
    };

    // The dates sit on the calendar's seams. 1900-02-28 and 03-01 are neighbours, as 1900 has no
    // leap day; 1582-10-04 and 10-15 lie 11 days apart, as the proleptic calendar skips nothing.
    // 1600-12-31 is day 146096 of its 400-year cycle, and 146096 / 36524 gives 4, the case
    // CivilFromDayNumber has to pull back to 3.
    const Case cases[] = {
        {1, 1, 1, 1721426},      {1970, 1, 1, 2440588},  {2000, 1, 1, 2451545},
        {1900, 2, 28, 2415079},  {1900, 3, 1, 2415080},  {2000, 2, 29, 2451604},
        {1582, 10, 15, 2299161}, {1582, 10, 4, 2299150}, {9999, 12, 31, 5373484},
        {1600, 12, 31, 2305813}, {4, 2, 29, 1722580},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day));
        EXPECT_EQ(DayNumberFromCivil(c.year, c.month, c.day), c.dayNumber);
        EXPECT_EQ(
            ChronoDayNumber(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)),
            c.dayNumber);
        const std::optional<CivilDate> date = CivilFromDayNumber(c.dayNumber);
        ASSERT_TRUE(date.has_value());
        EXPECT_EQ(date->year, c.year);
        EXPECT_EQ(date->month, c.month);
        EXPECT_EQ(date->day, c.day);
    }
}

TEST(CalendarTest, EveryDayOfTheRangeAgreesWithChrono) {
    using namespace std::chrono;
    const sys_days first{year{1} / January / 1};
    const sys_days last{year{9999} / December / 31};
    // Counts along with the chrono day from the first day number, so a gap or a repeated number
    // anywhere in the 3652059 days shows up.
    int32_t expected = kFirstDayNumber;
    for (sys_days day = first; day <= last; day += days{1}, ++expected) {
        const year_month_day civil{day};
        const int32_t y = static_cast<int>(civil.year());
        const int32_t m = static_cast<int32_t>(static_cast<unsigned>(civil.month()));
        const int32_t d = static_cast<int32_t>(static_cast<unsigned>(civil.day()));
        const int32_t number = DayNumberFromCivil(y, m, d);
        const std::optional<CivilDate> back = CivilFromDayNumber(expected);
        // A plain comparison with FAIL ends the test at the first wrong day; an EXPECT here could
        // print millions of failures.
        if (number != expected || !back || back->year != y || back->month != m || back->day != d) {
            FAIL() << y << "-" << m << "-" << d << " expected day number " << expected << " got "
                   << number;
        }
        // Both sides count from 0 for Sunday to 6 for Saturday, so the numbers compare directly.
        if (WeekdayOfDayNumber(expected) != static_cast<int32_t>(weekday{day}.c_encoding())) {
            FAIL() << "weekday of " << expected;
        }
    }
    // The count must end one past the last day number, which ties both range constants to the
    // years 1 and 9999.
    EXPECT_EQ(expected, kLastDayNumber + 1);
}

TEST(CalendarTest, OutsideTheYearsOneTo9999IsNoDate) {
    // The extremes matter because the conversion subtracts kFirstDayNumber: for INT32_MIN that
    // would overflow if the range were not tested first.
    const int32_t cases[] = {kFirstDayNumber - 1, kLastDayNumber + 1, 0, -1, INT32_MIN, INT32_MAX};
    for (int32_t dayNumber : cases) {
        SCOPED_TRACE(dayNumber);
        EXPECT_FALSE(CivilFromDayNumber(dayNumber).has_value());
    }
}

TEST(CalendarTest, LeapYearsAndMonthLengths) {
    struct Case {
        int32_t year;
        int32_t month;
        int32_t days;
    };

    // 1900 and 2100 divide by 100 but not by 400 and so have 28 days in February; 2000 and 2400
    // have 29. Months 0 and 13 must give 0 without touching the length table.
    const Case cases[] = {
        {1900, 2, 28}, {2000, 2, 29}, {2004, 2, 29},  {2100, 2, 28}, {2400, 2, 29},
        {1999, 2, 28}, {2023, 4, 30}, {2023, 12, 31}, {2023, 0, 0},  {2023, 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "/" + std::to_string(c.month));
        EXPECT_EQ(DaysInMonth(c.year, c.month), c.days);
    }
}

TEST(CalendarTest, DayNumberOfDateFields) {
    struct Case {
        DateFields fields;
        std::optional<int32_t> dayNumber;
    };

    auto fields = [](int32_t y, int32_t m, int32_t d) {
        DateFields result;
        result.year = y;
        result.month = m;
        result.day = d;
        // A time is set in all cases to show that it has no influence on the day number.
        result.hour = 23;
        return result;
    };
    // Year 0 is the empty date and gives 0 even with month 5 and day 7, because it is tested
    // before the ranges. The empty braces stand for no value: 1900-02-29, for instance, names no
    // real day.
    const Case cases[] = {
        {fields(1970, 1, 1), 2440588}, {fields(0, 0, 0), 0},           {fields(0, 5, 7), 0},
        {fields(1900, 2, 29), {}},     {fields(2000, 2, 29), 2451604}, {fields(2023, 13, 1), {}},
        {fields(2023, 0, 1), {}},      {fields(2023, 1, 0), {}},       {fields(2023, 4, 31), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fields.year) + "-" + std::to_string(c.fields.month) + "-" +
                     std::to_string(c.fields.day));
        EXPECT_EQ(DayNumberOfFields(c.fields), c.dayNumber);
    }
}

}  // namespace
}  // namespace krutil::convert
