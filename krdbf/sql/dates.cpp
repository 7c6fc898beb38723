// Day numbers, D fields, date texts and today's date. Every conversion checks its parts
// before it indexes the month table, and none allocates unless it raises.
#include "krdbf/sql/dates.h"

#include <charconv>
#include <cmath>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "platform/clock.h"

namespace krdbf::sql {
namespace {

// The Julian day number of 1970-01-01, the origin of the civil-day arithmetic below.
constexpr int64_t kUnixEpochDayNumber = 2440588;

// Takes an unsigned byte, so characters above 0x7F compare as large values and not as negative
// ones.
bool IsDigitChar(uint8_t c) {
    return c >= '0' && c <= '9';
}

// Blank, tab, line feed, vertical tab, form feed, carriage return.
bool IsWhiteSpace(uint8_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Writes exactly two characters and no zero byte. Digits above the tens are dropped, so callers
// split a four-digit year into year / 100 and year % 100.
void WriteTwoDigits(char* at, uint32_t value) {
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
}

[[noreturn]] void RaiseInvalidDayNumber(double date) {
    char text[32];
    // The shortest text that reads back as the same double takes at most 24 characters, so 32 are
    // enough. to_chars writes no zero byte, hence the length from ptr.
    const auto converted = std::to_chars(text, text + sizeof text, date);
    RaiseError(kMsgInvalidDate, std::string_view(text, static_cast<size_t>(converted.ptr - text)));
}

}  // namespace

bool IsLeapYear(uint32_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(uint32_t year, uint32_t month) {
    if (month < 1 || month > 12) {
        return 0;
    }
    // Neighbouring entries differ by what the month has beyond 30 days in a leap year: 1 for
    // January, -1 for February. A common year then takes one day off February.
    const int days = kMonthTable[month] - kMonthTable[month - 1] + 30;
    return month == 2 && !IsLeapYear(year) ? days - 1 : days;
}

double DateFromParts(uint16_t year, uint16_t month, uint16_t day) {
    // The month must be checked before it indexes the table. A day past the month's end is not
    // refused but counts on into the next month, April 31 as May 1, so DateFromField and
    // TryParseDate compare with DaysInMonth first.
    if (day == 0 || month < 1 || month > 12) {
        return kBlankDate;
    }
    const int32_t n = static_cast<int32_t>(year) - 1;
    // The table counts February with 29 days; after February of a common year one less.
    const int32_t base = (month <= 2 || IsLeapYear(year)) ? 1721425 : 1721424;
    // For 2000-01-01, n is 1999: 1721425 + 729635 + 499 - 19 + 4 + 0 + 0 + 1 = 2451545. The
    // divisions by 4, 100 and 400 count the leap days of the years already over.
    const int32_t dayNumber = base + 365 * n + n / 4 - n / 100 + n / 400 + 30 * (month - 1) +
                              kMonthTable[month - 1] + day;
    return static_cast<double>(dayNumber);
}

bool TryDateToParts(double date, DateParts& parts) {
    // The blank date lies far outside the range tested below, so it has to be answered first. When
    // the range test fails, parts keeps its old value.
    if (date == kBlankDate) {
        parts = DateParts{0, 0, 0};
        return true;
    }
    // Written so that NaN fails too.
    if (!(date >= kFirstDayNumber && date < static_cast<double>(kLastDayNumber) + 1.0)) {
        return false;
    }
    // Civil date of a day count from 1970-01-01, in 400-year eras of 146097 days, with the
    // year taken to start on March 1 so that the leap day ends it.
    const int64_t days = static_cast<int64_t>(std::floor(date)) - kUnixEpochDayNumber + 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // Takes out the era's leap days so that a division by 365 gives the year. With dayOfEra
    // 146037: (146037 - 100 + 3 - 0) / 365 = 399.
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // The five months from March have 153 days, and so have the next five, which makes the month a
    // straight division. Day 306 gives 1532 / 153 = 10, that is January, and day 306 - 306 + 1 =
    // 1.
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 is March
    const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    parts = DateParts{static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                      static_cast<uint16_t>(day)};
    return true;
}

DateParts DateToParts(double date) {
    DateParts parts{};
    if (!TryDateToParts(date, parts)) {
        RaiseInvalidDayNumber(date);
    }
    return parts;
}

// Raises nothing: a field that is not eight digits naming a real day is the blank date. Years are
// taken as written, so "0050" is year 50.
double DateFromField(std::string_view field) {
    if (field.size() != 8 || field[0] == ' ') {
        return kBlankDate;
    }
    uint32_t values[8];
    for (size_t at = 0; at < 8; ++at) {
        const auto c = static_cast<uint8_t>(field[at]);
        if (!IsDigitChar(c)) {
            return kBlankDate;
        }
        values[at] = c - '0';
    }
    const uint32_t year = values[0] * 1000 + values[1] * 100 + values[2] * 10 + values[3];
    const uint32_t month = values[4] * 10 + values[5];
    const uint32_t day = values[6] * 10 + values[7];
    // A month of 0 or above 12 is caught here too, because DaysInMonth returns 0 for it and the
    // day is at least 1.
    if (year == 0 || day == 0 || static_cast<int>(day) > DaysInMonth(year, month)) {
        return kBlankDate;
    }
    return DateFromParts(static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                         static_cast<uint16_t>(day));
}

// Writes *date only when it returns Ok.
DateTextResult TryParseDate(std::string_view text, int16_t order, char separator, double* date) {
    uint32_t numbers[3] = {0, 0, 0};
    int separators = 0;
    for (const char ch : text) {
        const auto c = static_cast<uint8_t>(ch);
        if (c == 0) {
            break;
        }
        // Must come before numbers[separators] is used, which has just three entries.
        if (separators == 3) {
            // After the third separator nothing but white space may follow.
            if (IsWhiteSpace(c)) {
                continue;
            }
            return DateTextResult::Invalid;
        }
        // Tested before white space, so that a blank can itself be the separator.
        if (ch == separator) {
            ++separators;
            continue;
        }
        if (IsWhiteSpace(c)) {
            continue;
        }
        if (!IsDigitChar(c)) {
            return DateTextResult::Invalid;
        }
        // The part is at most 65535 before this step, so the product fits 32 bits, and the check
        // after each digit stops longer numbers before they can wrap.
        const uint32_t extended = numbers[separators] * 10 + (c - '0');
        if (extended > 0xFFFF) {
            return DateTextResult::Invalid;
        }
        numbers[separators] = extended;
    }
    // Comes before the month check; otherwise "  /  /  " would be a bad month.
    if (numbers[0] == 0 && numbers[1] == 0 && numbers[2] == 0) {
        *date = kBlankDate;
        return DateTextResult::Ok;
    }
    uint32_t year = numbers[2];
    uint32_t month = numbers[0];
    uint32_t day = numbers[1];
    // Order 2 with fewer than two separators keeps the month-first reading: "12-31" is December
    // 31, and "1999-12" fails as month 1999.
    if (order == 1) {
        day = numbers[0];
        month = numbers[1];
    } else if (order == 2 && separators >= 2) {
        year = numbers[0];
        month = numbers[1];
        day = numbers[2];
    }
    if (year < 100) {
        year += 1900;
    }
    // Follows the 1900 rule and replaces its result: with one separator the year part is still 0
    // and has just become 1900.
    if (separators == 1) {
        year = static_cast<uint32_t>(Today().year);
    }
    if (year > 9999) {
        return DateTextResult::Invalid;
    }
    // The month goes first, because DaysInMonth returns 0 for a wrong one and the day would get
    // the blame.
    if (month == 0 || month > 12) {
        return DateTextResult::BadMonth;
    }
    if (day == 0 || static_cast<int>(day) > DaysInMonth(year, month)) {
        return DateTextResult::BadDay;
    }
    *date = DateFromParts(static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                          static_cast<uint16_t>(day));
    return DateTextResult::Ok;
}

double ParseDate(std::string_view text, int16_t order, char separator) {
    double date = kBlankDate;
    switch (TryParseDate(text, order, separator, &date)) {
        case DateTextResult::Ok:
            return date;
        case DateTextResult::Invalid:
            break;
        case DateTextResult::BadMonth:
            // The text in the message ends at the first zero byte, as the parse does; without one,
            // find returns npos and substr takes it all.
            RaiseError(kMsgBadMonth, text.substr(0, text.find('\0')));
        case DateTextResult::BadDay:
            RaiseError(kMsgBadDay, text.substr(0, text.find('\0')));
    }
    RaiseError(kMsgInvalidDate, text.substr(0, text.find('\0')));
}

// An invalid date raises before the buffer is touched. The longest text has 10 characters, so the
// buffer needs 11 bytes. The units of format choose the order and 10 or more the long year: 21 is
// day first with four digits.
size_t FormatDate(double date, int16_t format, char separator, char* buffer) {
    const DateParts parts = DateToParts(date);
    const bool blank = date == kBlankDate;
    const bool fourDigitYear = format >= 10;
    const int order = format % 10;  // a negative format leaves a negative order: month first
    const size_t yearWidth = fourDigitYear ? 4 : 2;

    char* at = buffer;
    auto writeYear = [&] {
        if (blank) {
            for (size_t index = 0; index < yearWidth; ++index) {
                *at++ = ' ';
            }
        } else if (fourDigitYear) {
            WriteTwoDigits(at, parts.year / 100);
            WriteTwoDigits(at + 2, parts.year % 100);
            at += 4;
        } else {
            WriteTwoDigits(at, parts.year % 100);
            at += 2;
        }
    };
    auto writePart = [&](uint32_t value) {
        if (blank) {
            at[0] = ' ';
            at[1] = ' ';
        } else {
            WriteTwoDigits(at, value);
        }
        at += 2;
    };
    if (order == 1) {
        writePart(parts.day);
        *at++ = separator;
        writePart(parts.month);
        *at++ = separator;
        writeYear();
    } else if (order == 2) {
        writeYear();
        *at++ = separator;
        writePart(parts.month);
        *at++ = separator;
        writePart(parts.day);
    } else {
        writePart(parts.month);
        *at++ = separator;
        writePart(parts.day);
        *at++ = separator;
        writeYear();
    }
    *at = 0;
    // Counted from the buffer and not taken from at, because a zero separator ends the text early:
    // "12" then has length 2.
    size_t length = 0;
    while (buffer[length] != 0) {
        ++length;
    }
    return length;
}

// Needs nine bytes, the last for the zero byte. DateFromField reads the eight characters back to
// the same day.
void FormatDtos(double date, char* buffer) {
    const DateParts parts = DateToParts(date);
    if (date == kBlankDate) {
        for (size_t at = 0; at < 8; ++at) {
            buffer[at] = ' ';
        }
    } else {
        WriteTwoDigits(buffer, parts.year / 100);
        WriteTwoDigits(buffer + 2, parts.year % 100);
        WriteTwoDigits(buffer + 4, parts.month);
        WriteTwoDigits(buffer + 6, parts.day);
    }
    buffer[8] = 0;
}

DateParts Today() {
    const platform::LocalDateTime now = platform::Now();
    return DateParts{static_cast<uint16_t>(now.year), now.month, now.day};
}

// Reads the clock once, so year, month and day belong to the same moment.
double TodayDate() {
    const DateParts today = Today();
    return DateFromParts(today.year, today.month, today.day);
}

}  // namespace krdbf::sql
