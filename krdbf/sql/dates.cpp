// Calendar day numbers, the date-constant reader and the number-constant reader.
#include "krdbf/sql/dates.h"

#include <charconv>
#include <ctime>
#include <string>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"

namespace krdbf::sql {
namespace {

bool IsLeap(uint32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool IsWhite(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

}  // namespace

double DateFromParts(uint16_t year, uint16_t month, uint16_t day) {
    static constexpr int32_t kMonthCorrection[12] = {0, 1, 0, 1, 1, 2, 2, 3, 4, 4, 5, 5};
    if (day == 0) {
        return kBlankDate;
    }
    const int32_t n = static_cast<int32_t>(year) - 1;
    const int32_t m = month >= 1 && month <= 12 ? month : 1;
    const int32_t base = (m <= 2 || IsLeap(year)) ? 1721425 : 1721424;
    return static_cast<double>(base + 365 * n + n / 4 - n / 100 + n / 400 + 30 * (m - 1) +
                               kMonthCorrection[m - 1] + day);
}

DateParts Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return DateParts{static_cast<uint16_t>(local.tm_year + 1900),
                     static_cast<uint16_t>(local.tm_mon + 1), static_cast<uint16_t>(local.tm_mday)};
}

double ParseDate(const char* text, int order, char separator) {
    uint32_t parts[3] = {0, 0, 0};
    int separators = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        if (IsWhite(*at)) {
            continue;
        }
        if (separators == 3) {
            RaiseError(kMsgDateInvalid, text);
        }
        if (*at == separator) {
            ++separators;
            continue;
        }
        if (*at < '0' || *at > '9') {
            RaiseError(kMsgDateInvalid, text);
        }
        parts[separators] = parts[separators] * 10 + static_cast<uint32_t>(*at - '0');
        if (parts[separators] > 0xFFFF) {
            RaiseError(kMsgDateInvalid, text);
        }
    }
    if (parts[0] == 0 && parts[1] == 0 && parts[2] == 0) {
        return kBlankDate;
    }
    uint32_t month = parts[0];
    uint32_t day = parts[1];
    uint32_t year = parts[2];
    if (order == 1) {
        day = parts[0];
        month = parts[1];
    } else if (order == 2 && separators >= 2) {
        year = parts[0];
        month = parts[1];
        day = parts[2];
    }
    if (year < 100) {
        year += 1900;
    }
    if (separators == 1) {
        year = Today().year;
    }
    if (month == 0 || month > 12) {
        RaiseError(kMsgWrongMonth, text);
    }
    static constexpr uint32_t kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day == 0 || day > kDays[month - 1] || (month == 2 && day == 29 && !IsLeap(year))) {
        RaiseError(kMsgWrongDay, text);
    }
    return DateFromParts(static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                         static_cast<uint16_t>(day));
}

double TextToNumber(const char* text) {
    const char* at = text;
    while (IsWhite(*at)) {
        ++at;
    }
    bool negative = false;
    if (*at == '+' || *at == '-') {
        negative = *at == '-';
        ++at;
    }
    while (IsWhite(*at)) {
        ++at;
    }
    // Exact decimal reading: integer digits and fraction digits in one digit string, then
    // read in one locale-free conversion.
    std::string clean;
    bool point = false;
    bool anyDigit = false;
    for (; *at != '\0'; ++at) {
        if (*at >= '0' && *at <= '9') {
            clean.push_back(*at);
            anyDigit = true;
        } else if (*at == '.' && !point) {
            clean.push_back('.');
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit) {
        return 0.0;
    }
    if (clean.front() == '.') {
        clean.insert(clean.begin(), '0');
    }
    double value = 0.0;
    std::from_chars(clean.data(), clean.data() + clean.size(), value);  // locale-free
    return negative ? -value : value;
}

}  // namespace krdbf::sql
