// Day numbers against SQLite's julianday, D fields (damaged ones included), date texts in
// the three orders with their errors, and a sweep over every day of the years 1 to 9999.
#include "krdbf/sql/dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "platform/clock.h"
#include "tests/support/sqlite_peer.h"

namespace krdbf::sql {
namespace {

// Freezes the platform clock for one test.
class FrozenClock {
public:
    // The override is state of the whole process, not of this object, so two of these must not
    // overlap. The time is noon, away from both ends of the day.
    FrozenClock(int16_t year, uint8_t month, uint8_t day) {
        platform::SetNowOverride(platform::LocalDateTime{year, month, day, 12, 0, 0, 0});
    }

    // Runs also when an ASSERT_ leaves the test early, so later tests get the real clock back.
    ~FrozenClock() { platform::SetNowOverride(std::nullopt); }
};

// Checks on every use that the returned length is where the zero byte stands; this matters for the
// zero separator, which cuts the text short.
std::string Format(double date, int16_t format, char separator) {
    char buffer[kFormatDateSize];
    const size_t length = FormatDate(date, format, separator, buffer);
    EXPECT_EQ(length, std::strlen(buffer));
    return std::string(buffer, length);
}

TEST(DatesTest, MonthTableGivesTheMonthLengths) {
    // The lengths of a leap year. 2000 must give them unchanged, and 1900, divisible by 100 but
    // not by 400, must differ in February alone.
    const int leap[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (uint32_t month = 1; month <= 12; ++month) {
        SCOPED_TRACE(month);
        EXPECT_EQ(DaysInMonth(2000, month), leap[month - 1]);
        EXPECT_EQ(DaysInMonth(1900, month), month == 2 ? 28 : leap[month - 1]);
    }
    // Callers use the 0 for a month outside 1 to 12 to refuse every day of it.
    EXPECT_EQ(DaysInMonth(2000, 0), 0);
    EXPECT_EQ(DaysInMonth(2000, 13), 0);
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(1996));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(1999));
}

TEST(DatesTest, DateFromPartsKnownDays) {
    // Fixed points for the formula: January uses the leap-year base in any year, while March 1900
    // comes after the February of a common year and takes the smaller one. Whole day numbers are
    // exact in a double, so plain equality is enough.
    EXPECT_EQ(DateFromParts(2000, 1, 1), 2451545.0);
    EXPECT_EQ(DateFromParts(1900, 3, 1), 2415080.0);
    EXPECT_EQ(DateFromParts(1970, 1, 1), 2440588.0);
    EXPECT_EQ(DateFromParts(1, 1, 1), kFirstDayNumber);
    EXPECT_EQ(DateFromParts(9999, 12, 31), kLastDayNumber);
    EXPECT_EQ(DateFromParts(2000, 1, 0), kBlankDate);
    // Months outside the table never index it.
    EXPECT_EQ(DateFromParts(2000, 0, 1), kBlankDate);
    EXPECT_EQ(DateFromParts(2000, 13, 1), kBlankDate);
    EXPECT_EQ(DateFromParts(2000, 65535, 65535), kBlankDate);
}

TEST(DatesTest, TodayFollowsThePlatformClock) {
    // Without the frozen clock, midnight could pass between two calls and the dates would differ.
    const FrozenClock clock(1999, 12, 31);
    EXPECT_EQ(Today(), (DateParts{1999, 12, 31}));
    EXPECT_EQ(TodayDate(), DateFromParts(1999, 12, 31));
    EXPECT_EQ(TodayDate() - TodayDate(), 0.0);
}

// SQLite's julianday counts from noon: its 2000-01-01 is 2451544.5, our day number that plus
// 0.5. Every 7th day of the years 1 to 9999, and every day of 1890 to 2110.
TEST(DatesTest, DayNumbersAgreeWithSqliteJulianday) {
    kr_test::SqlitePeer sqlite;
    // The step is one day from 1890 to 2110 and seven days elsewhere. Recursion goes on only from
    // days before 9999-12-24, so the last row still lies within year 9999. SQLite supplies both
    // the number and the calendar parts, so neither side of the check comes from our own
    // arithmetic.
    auto query = sqlite.Prepare(
        "WITH RECURSIVE d(j) AS (SELECT julianday('0001-01-01') UNION ALL "
        "SELECT j + CASE WHEN j BETWEEN julianday('1890-01-01') AND julianday('2110-12-31') "
        "THEN 1 ELSE 7 END FROM d WHERE j < julianday('9999-12-24')) "
        "SELECT j, CAST(strftime('%Y', j) AS INTEGER), CAST(strftime('%m', j) AS INTEGER), "
        "CAST(strftime('%d', j) AS INTEGER) FROM d");
    int rows = 0;
    for (bool row = query.Run({}); row; row = query.Step()) {
        // SQLite's value at midnight ends in .5, so 2451544.5 for 2000-01-01 becomes 2451545.
        const double dayNumber = query.Real(0) + 0.5;
        const DateParts parts{static_cast<uint16_t>(query.Integer(1)),
                              static_cast<uint16_t>(query.Integer(2)),
                              static_cast<uint16_t>(query.Integer(3))};
        // ASSERT_ stops at the first wrong day instead of reporting hundreds of thousands. Both
        // directions are checked, since errors that cancel each other would pass a plain round
        // trip.
        ASSERT_EQ(DateFromParts(parts.year, parts.month, parts.day), dayNumber)
            << parts.year << "-" << parts.month << "-" << parts.day;
        ASSERT_EQ(DateToParts(dayNumber), parts) << dayNumber;
        ++rows;
    }
    // About 510,000 weekly rows and 80,700 daily ones are expected. The count catches a query that
    // ends early, which would otherwise pass with little or nothing compared.
    EXPECT_GT(rows, 590000);
}

// Every day of the years 1 to 9999: parts, field, texts in all orders, and back.
TEST(DatesTest, EveryDayRoundTrips) {
    // December 31 of year 0, the day before the first one, so that 0001-01-01 passes the successor
    // check like any other day.
    DateParts previous{0, 12, 31};
    for (int32_t dayNumber = kFirstDayNumber; dayNumber <= kLastDayNumber; ++dayNumber) {
        const double date = dayNumber;
        const DateParts parts = DateToParts(date);
        // The next day of the calendar after the previous one.
        const bool sameMonth = parts.year == previous.year && parts.month == previous.month &&
                               parts.day == previous.day + 1;
        // A new month may begin only after the last day of the one before, as DaysInMonth gives
        // it; December must lead to January of the next year. As each day follows from its
        // predecessor, the loop cannot skip or repeat a date.
        const bool nextMonth =
            parts.day == 1 && previous.day == DaysInMonth(previous.year, previous.month) &&
            ((parts.year == previous.year && parts.month == previous.month + 1) ||
             (parts.year == previous.year + 1 && parts.month == 1 && previous.month == 12));
        ASSERT_TRUE(sameMonth || nextMonth) << dayNumber;
        ASSERT_EQ(DateFromParts(parts.year, parts.month, parts.day), date);
        // A fraction of a day must not move the date.
        ASSERT_EQ(DateToParts(date + 0.75), parts);

        char dtos[kDtosSize];
        FormatDtos(date, dtos);
        // The field text must give back exactly the day number, years below 100 included, because
        // fields have no 1900 rule.
        ASSERT_EQ(DateFromField(std::string_view(dtos, 8)), date) << dtos;

        char text[kFormatDateSize];
        // Years below 100 read back as 19xx by the text rule.
        const double expected =
            parts.year < 100 ? DateFromParts(parts.year + 1900, parts.month, parts.day) : date;

        // The formats have four-digit years, and each is paired with the order number that reads
        // its own arrangement back. A two-digit year would lose its century.
        const struct {
            int16_t format;
            char separator;
            int16_t order;
        } orders[] = {{10, '/', 0}, {11, '.', 1}, {12, '-', 2}};

        for (const auto& order : orders) {
            FormatDate(date, order.format, order.separator, text);
            double parsed = 0;
            // A leap day before year 100 parses as well: year y from 1 to 99 is a leap year
            // exactly when 1900 + y is, so 0004-02-29 reads as 1904-02-29.
            ASSERT_EQ(TryParseDate(text, order.order, order.separator, &parsed), DateTextResult::Ok)
                << text;
            ASSERT_EQ(parsed, expected) << text;
        }
        previous = parts;
    }
    // With the successor check, this shows that the walk ended on the calendar's last day.
    EXPECT_EQ(previous, (DateParts{9999, 12, 31}));
}

TEST(DatesTest, DateToPartsOutsideTheYearsRaises3940) {
    EXPECT_EQ(DateToParts(kBlankDate), (DateParts{0, 0, 0}));
    // The days just before and after the range, values that an integer cast could not hold, and
    // NaN, for which every comparison is false. Only the positive kBlankDate is blank; its
    // negative is refused like any other number.
    const double outside[] = {kFirstDayNumber - 1.0,
                              kLastDayNumber + 1.0,
                              -1.0,
                              0.0,
                              1e99,
                              -kBlankDate,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (const double date : outside) {
        SCOPED_TRACE(date);
        // Recognisable parts, to show that a refused date leaves the caller's value alone.
        DateParts parts{1, 2, 3};
        EXPECT_FALSE(TryDateToParts(date, parts));
        EXPECT_EQ(parts, (DateParts{1, 2, 3}));
        // Caught by hand and not with EXPECT_THROW, because the message number and text are
        // checked too.
        try {
            DateToParts(date);
            ADD_FAILURE() << "no error";
        } catch (const DriverError& error) {
            EXPECT_EQ(error.messageId, kMsgInvalidDate);
            EXPECT_FALSE(error.text.empty());
        }
    }
    try {
        // A whole number far past the last day appears in the message as plain digits, without a
        // decimal point or an exponent.
        DateToParts(12451545.0);
    } catch (const DriverError& error) {
        EXPECT_EQ(error.text, "12451545");
    }
    // The last instant of 9999-12-31 is still a day.
    EXPECT_EQ(DateToParts(kLastDayNumber + 0.999), (DateParts{9999, 12, 31}));
}

TEST(DatesTest, DateFromFieldReadsValidFieldsAndBlanksTheRest) {
    struct Case {
        const char* field;
        double expected;
    };

    // The valid rows include both ends of the calendar and a leap day of a century year. The
    // damaged ones fail at different points: a character that is no digit, year 0, month 0 or 13,
    // day 0, or a day past the month's end. "99999999" has only digits and falls on its month.
    const Case cases[] = {
        {"20000101", 2451545.0},
        {"19000301", 2415080.0},
        {"20000229", DateFromParts(2000, 2, 29)},
        {"00010101", kFirstDayNumber},
        {"99991231", kLastDayNumber},
        {"00500101", DateFromParts(50, 1, 1)},  // no 1900 added in fields
        {"        ", kBlankDate},
        {" 9991231", kBlankDate},  // a first character blank
        // Damaged and partly blank fields: each reads as the blank date.
        {"1999    ", kBlankDate},
        {"1999  01", kBlankDate},
        {"199901  ", kBlankDate},
        {"1999 1 5", kBlankDate},
        {"19990A01", kBlankDate},
        {"1999-1-1", kBlankDate},
        {"00000000", kBlankDate},
        {"99999999", kBlankDate},
        {"00000101", kBlankDate},  // year 0
        {"19990001", kBlankDate},
        {"19991301", kBlankDate},
        {"19990100", kBlankDate},
        {"19990132", kBlankDate},
        {"19990229", kBlankDate},
        {"19000229", kBlankDate},
        {"19990431", kBlankDate},
        {"\xff\xff\xff\xff\xff\xff\xff\xff", kBlankDate},
        {"////////", kBlankDate},  // '0' - 1 in every place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(DateFromField(c.field), c.expected);
    }
    // The length is given because a plain literal would be an empty view and fail on its size;
    // this way the zero bytes reach the digit check.
    EXPECT_EQ(DateFromField(std::string_view("\0\0\0\0\0\0\0\0", 8)), kBlankDate);
    EXPECT_EQ(DateFromField(std::string_view("2000010", 7)), kBlankDate);
    EXPECT_EQ(DateFromField(std::string_view()), kBlankDate);
}

// Random bytes in D fields and date texts: every field reads as the blank date or as a real
// day that writes back to the same characters; every text is refused or names a real day.
TEST(DatesTest, DamagedFieldsAndTextsNeverLeaveTheCalendar) {
    // 22 of the 28 characters are digits, so about one field in seven is all digits and can reach
    // the calendar check. 0 and 1 come three times and the other digits twice, which favours
    // possible months and days.
    const std::string alphabet = "0123456789012345678901 /-.x\xff";
    // A fixed seed, so a failing round comes back on the next run.
    std::mt19937 random(31);
    for (int round = 0; round < 200000; ++round) {
        char field[8];
        for (char& c : field) {
            c = alphabet[random() % alphabet.size()];
        }
        // The text is a prefix of 1 to 8 characters of the same bytes, which also gives parts that
        // are cut off.
        const std::string_view text(field, 1 + random() % 8);
        const double date = DateFromField(std::string_view(field, 8));
        // Writing an accepted date back must give the very characters read; a field taken for some
        // nearby day would differ.
        if (date != kBlankDate) {
            char dtos[kDtosSize];
            FormatDtos(date, dtos);
            ASSERT_EQ(std::string_view(dtos, 8), std::string_view(field, 8));
        }
        double parsed = 0;
        if (TryParseDate(text, static_cast<int16_t>(random() % 3), '/', &parsed) ==
                DateTextResult::Ok &&
            parsed != kBlankDate) {
            // An accepted text must lie within years 1 to 9999, or DateToParts would raise later
            // on a date the parser had let through.
            DateParts parts{};
            ASSERT_TRUE(TryDateToParts(parsed, parts)) << text;
        }
    }
}

TEST(DatesTest, ParseDateReadsTheThreeOrders) {
    // Texts with a single separator take their year from the clock; "7/4" must give 2024 whenever
    // the test runs.
    const FrozenClock clock(2024, 6, 15);

    struct Case {
        const char* text;
        int16_t order;
        char separator;
        double expected;
    };

    // Digits separated only by white space belong to one part, so " 1 2 / 3 1 /" is month 12, day
    // 31. The 1900 rule goes by value, not by digits written: "0099" becomes 1999, while 100 stays
    // as it is.
    const Case cases[] = {
        {"12/31/99", 0, '/', DateFromParts(1999, 12, 31)},
        {"01/01/05", 0, '/', DateFromParts(1905, 1, 1)},
        {"12/31/1999", 0, '/', DateFromParts(1999, 12, 31)},
        {"7/4", 0, '/', DateFromParts(2024, 7, 4)},
        {"7/4/", 0, '/', DateFromParts(1900, 7, 4)},  // two separators: year 0
        {"  /  /  ", 0, '/', kBlankDate},
        {"", 0, '/', kBlankDate},
        {"//", 0, '/', kBlankDate},
        {"0/0/0", 0, '/', kBlankDate},
        {"31.12.1999", 1, '.', DateFromParts(1999, 12, 31)},
        {"4.7", 1, '.', DateFromParts(2024, 7, 4)},
        {"1999-12-31", 2, '-', DateFromParts(1999, 12, 31)},
        {"12-31", 2, '-', DateFromParts(2024, 12, 31)},       // one separator: month, day
        {"12/31/1999", 7, '/', DateFromParts(1999, 12, 31)},  // other orders: month first
        {"12/31/1999", -1, '/', DateFromParts(1999, 12, 31)},
        {" 1 2 / 3 1 /\t1999\r\n", 0, '/', DateFromParts(1999, 12, 31)},
        {"12/31/1999/", 0, '/', DateFromParts(1999, 12, 31)},  // a third separator
        {"12/31/1999/   ", 0, '/', DateFromParts(1999, 12, 31)},
        {"31 12 1999", 1, ' ', DateFromParts(1999, 12, 31)},  // a blank separator
        {"02/29/2000", 0, '/', DateFromParts(2000, 2, 29)},
        {"12/31/9999", 0, '/', kLastDayNumber},
        {"1/1/100", 0, '/', DateFromParts(100, 1, 1)},
        {"1/1/0099", 0, '/', DateFromParts(1999, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseDate(c.text, c.order, c.separator), c.expected);
    }
    // The zero byte ends the text.
    EXPECT_EQ(ParseDate(std::string_view("12/31/99\0x", 10), 0, '/'), DateFromParts(1999, 12, 31));
}

TEST(DatesTest, ParseDateRefusals) {
    // A common year, so that "2/29" without a year is refused; under 2024 it would be a valid day.
    const FrozenClock clock(2023, 6, 15);

    struct Case {
        const char* text;
        int16_t order;
        char separator;
        uint16_t messageId;
        DateTextResult result;
    };

    // The expected result also fixes the order of the checks. "31/12/1999" is a bad month,
    // although 31 would do as a day, and "12" has month 12 but no day. "65548/1/1999" must be
    // refused while its digits are read: cut to 16 bits it would become 12, a good month.
    const Case cases[] = {
        {"02/29/1900", 0, '/', kMsgBadDay, DateTextResult::BadDay},
        {"02/29/00", 0, '/', kMsgBadDay, DateTextResult::BadDay},
        {"2/29", 0, '/', kMsgBadDay, DateTextResult::BadDay},  // 2023 is no leap year
        {"04/31/1999", 0, '/', kMsgBadDay, DateTextResult::BadDay},
        {"01/00/1999", 0, '/', kMsgBadDay, DateTextResult::BadDay},
        {"12", 0, '/', kMsgBadDay, DateTextResult::BadDay},
        {"13/01/1999", 0, '/', kMsgBadMonth, DateTextResult::BadMonth},
        {"00/01/1999", 0, '/', kMsgBadMonth, DateTextResult::BadMonth},
        {"1999-12", 2, '-', kMsgBadMonth, DateTextResult::BadMonth},  // taken as month, day
        {"31/12/1999", 0, '/', kMsgBadMonth, DateTextResult::BadMonth},
        {"1231", 0, '/', kMsgBadMonth, DateTextResult::BadMonth},
        {"12311999", 0, '/', kMsgInvalidDate, DateTextResult::Invalid},  // above 65535
        {"12/31/1999x", 0, '/', kMsgInvalidDate, DateTextResult::Invalid},
        {"12.31.1999", 0, '/', kMsgInvalidDate, DateTextResult::Invalid},
        {"-1/1/1999", 0, '/', kMsgInvalidDate, DateTextResult::Invalid},
        {"12/31/1999/5", 0, '/', kMsgInvalidDate, DateTextResult::Invalid},  // a fourth part
        {"12/31/1999//", 0, '/', kMsgInvalidDate, DateTextResult::Invalid},
        // Left open by the old rules (16-bit parts wrapped): refused.
        {"1/1/10000", 0, '/', kMsgInvalidDate, DateTextResult::Invalid},
        {"1/1/65535", 0, '/', kMsgInvalidDate, DateTextResult::Invalid},
        {"1/1/65537", 0, '/', kMsgInvalidDate, DateTextResult::Invalid},  // would wrap to 1
        {"65548/1/1999", 0, '/', kMsgInvalidDate, DateTextResult::Invalid},
        {"1/99999999999999999999/1999", 0, '/', kMsgInvalidDate, DateTextResult::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A marker value; a refused text must leave the caller's date as it was.
        double date = 42.0;
        EXPECT_EQ(TryParseDate(c.text, c.order, c.separator, &date), c.result);
        EXPECT_EQ(date, 42.0);
        // The raising form must agree with the result code above and carry the text unchanged.
        // None of the texts has a zero byte inside, so the whole of it is expected.
        try {
            ParseDate(c.text, c.order, c.separator);
            ADD_FAILURE() << "no error";
        } catch (const DriverError& error) {
            EXPECT_EQ(error.messageId, c.messageId);
            EXPECT_EQ(error.text, c.text);
        }
    }
    // The umlaut is the single byte FC, as in Windows 1252, not a UTF-8 pair. The escape ends
    // before the "l", which is no hexadecimal digit.
    EXPECT_EQ(MessageText(kMsgInvalidDate), "Ung\xfcltiges Datum: ");
    EXPECT_EQ(MessageText(kMsgBadMonth), "Falscher Monat: ");
    EXPECT_EQ(MessageText(kMsgBadDay), "Falscher Tag: ");
}

TEST(DatesTest, FormatDateShapes) {
    const double date = DateFromParts(1999, 12, 31);
    // Year 5 with a one-digit month and day shows the zeros in front, and how the short form drops
    // the century.
    const double early = DateFromParts(5, 3, 7);

    struct Case {
        double date;
        int16_t format;
        char separator;
        const char* expected;
    };

    // The units of the format give the order and a value of 10 or more the long year, so 9 falls
    // back to month first and 21 is day first with four digits. A blank date keeps its separators
    // and the width of its year, and so lines up with real dates.
    const Case cases[] = {
        {date, 0, '/', "12/31/99"},
        {date, 1, '.', "31.12.99"},
        {date, 2, '-', "99-12-31"},
        {date, 10, '/', "12/31/1999"},
        {date, 11, '.', "31.12.1999"},
        {date, 12, '-', "1999-12-31"},
        {date, 9, '/', "12/31/99"},     // order 9: month first
        {date, 21, '/', "31/12/1999"},  // order 1, four digits
        {date, -1, '/', "12/31/99"},    // negative: month first, two digits
        {early, 12, '-', "0005-03-07"},
        {early, 0, '/', "03/07/05"},
        {kBlankDate, 0, '/', "  /  /  "},
        {kBlankDate, 10, '/', "  /  /    "},
        {kBlankDate, 12, '-', "    -  -  "},
        {kBlankDate, 1, '.', "  .  .  "},
        {date, 0, '\0', "12"},  // a zero separator ends the text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Format(c.date, c.format, c.separator), c.expected);
    }
    char buffer[kFormatDateSize];
    // The first day after 9999 would need a five-digit year; it raises instead of being cut to
    // four.
    EXPECT_THROW(FormatDate(kLastDayNumber + 1.0, 0, '/', buffer), DriverError);
}

TEST(DatesTest, DtosText) {
    char buffer[kDtosSize];
    // EXPECT_STREQ reads up to the zero byte, so it also proves that one follows the eight
    // characters.
    FormatDtos(DateFromParts(1999, 12, 31), buffer);
    EXPECT_STREQ(buffer, "19991231");
    // The earliest day needs zeros in front in every part to keep the fixed width.
    FormatDtos(kFirstDayNumber, buffer);
    EXPECT_STREQ(buffer, "00010101");
    FormatDtos(kBlankDate, buffer);
    EXPECT_STREQ(buffer, "        ");
    // NaN is not the blank date, so it must raise instead of giving eight blanks.
    EXPECT_THROW(FormatDtos(std::nan(""), buffer), DriverError);
}

}  // namespace
}  // namespace krdbf::sql
