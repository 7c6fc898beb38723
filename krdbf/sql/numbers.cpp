// Numeric text, sortable number bytes, STR and the 16-bit argument mapping.
//
// STR rounds from the exact binary value. std::to_chars gives the exact, correctly rounded
// fixed-point digits but breaks exact ties to even; a tie at p places exists only for a value
// m * 2^-(p+1) with m odd (the only binary fractions whose decimal expansion ends in a 5 at
// place p + 1), so such a value is written with p + 1 places, exactly, and rounded away from
// zero here.
#include "krdbf/sql/numbers.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "krdbf/driver_error.h"
#include "krdbf/messages.h"

namespace krdbf::sql {
namespace {

bool IsDigitChar(uint8_t c) {
    return c >= '0' && c <= '9';
}

// Blank, tab, line feed, vertical tab, form feed, carriage return.
bool IsWhiteSpace(uint8_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// True when |value| (finite, not 0) is m * 2^-(decimals + 1) with m odd: the exact decimal
// expansion then ends with a 5 at place decimals + 1.
bool IsDecimalTie(double magnitude, int decimals) {
    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exp
    const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
    const int lowestBit = exponent - 53 + std::countr_zero(mantissa);
    return lowestBit == -(decimals + 1);
}

// The decimal digits of |value| rounded at decimals places, halves away from zero.
struct RoundedDigits {
    const char* digits;  // integer digits then fraction digits, no leading zeros
    int count;           // digits available
    int pointPosition;   // number of integer digits; 0 or less below 1 (-1 for 0.05)
    bool zero;           // the value rounded to 0
};

// Scratch for RoundDecimal: the largest double has 309 integer digits, the fraction at most
// 512 places, and one position is kept in front for a carry.
constexpr size_t kScratchSize = 1 + 309 + 1 + 513 + 8;

RoundedDigits RoundDecimal(double magnitude, int decimals, char* scratch) {
    char* const start = scratch + 1;
    char* const end = scratch + kScratchSize;
    const bool tie = magnitude != 0.0 && IsDecimalTie(magnitude, decimals);
    const auto converted =
        std::to_chars(start, end, magnitude, std::chars_format::fixed, decimals + (tie ? 1 : 0));
    KR_ASSERT(converted.ec == std::errc());
    char* last = converted.ptr;  // one past the text
    char* first = start;
    if (tie) {
        // The exact text ends in "5": drop it and add one unit of the place before it.
        KR_ASSERT(last[-1] == '5');
        --last;
        if (decimals == 0) {
            --last;  // the point before the dropped digit
        }
        char* at = last;
        while (true) {
            if (at == first) {
                *--first = '1';
                break;
            }
            --at;
            if (*at == '.') {
                continue;
            }
            if (*at == '9') {
                *at = '0';
                continue;
            }
            ++*at;
            break;
        }
    }
    // Integer part [first, point), fraction after the point.
    char* point = first;
    while (point < last && *point != '.') {
        ++point;
    }
    const int integerDigits = static_cast<int>(point - first);
    if (!(integerDigits == 1 && *first == '0')) {
        if (point < last) {
            // Close up the integer digits over the point: one digit string.
            std::memmove(first + 1, first, static_cast<size_t>(integerDigits));
            ++first;
        }
        return RoundedDigits{first, static_cast<int>(last - first), integerDigits, false};
    }
    // Below 1: the fraction without its leading zeros.
    const char* fraction = point < last ? point + 1 : last;
    int leadingZeros = 0;
    while (fraction + leadingZeros < last && fraction[leadingZeros] == '0') {
        ++leadingZeros;
    }
    const int count = static_cast<int>(last - fraction) - leadingZeros;
    if (count == 0) {
        return RoundedDigits{last, 0, 0, true};
    }
    return RoundedDigits{fraction + leadingZeros, count, -leadingZeros, false};
}

}  // namespace

int16_t TruncateToInt16(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double truncated = std::trunc(value);
    if (truncated <= -32768.0) {
        return INT16_MIN;
    }
    if (truncated >= 32767.0) {
        return INT16_MAX;
    }
    return static_cast<int16_t>(truncated);
}

double TextToNumber(std::string_view text) {
    size_t at = 0;
    auto current = [&]() -> uint8_t {
        return at < text.size() ? static_cast<uint8_t>(text[at]) : 0;
    };
    while (IsWhiteSpace(current())) {
        ++at;
    }
    bool negative = false;
    if (current() == '+' || current() == '-') {
        negative = current() == '-';
        ++at;
        while (IsWhiteSpace(current())) {
            ++at;
        }
    }

    double accumulator = 0.0;
    bool folded = false;     // a complete group has been folded into the accumulator
    int32_t group = 0;       // the digits of the current group, with the number's sign
    int groupDigits = 0;     // 0..3 between groups
    int trailingZeros = 0;   // zeros after the point that end the current group
    int fractionDigits = 0;  // digits after the point
    bool point = false;
    for (;; ++at) {
        const uint8_t c = current();
        if (c == '.') {
            if (point) {
                break;
            }
            point = true;
            continue;
        }
        if (!IsDigitChar(c)) {
            break;
        }
        const int digit = c - '0';
        group = negative ? group * 10 - digit : group * 10 + digit;
        ++groupDigits;
        if (point) {
            ++fractionDigits;
            trailingZeros = digit == 0 ? trailingZeros + 1 : 0;
        } else {
            trailingZeros = 0;
        }
        if (groupDigits == 4) {
            accumulator = folded ? accumulator * 10000.0 + group : group;
            folded = true;
            group = 0;
            groupDigits = 0;
            trailingZeros = 0;
        }
    }
    if (groupDigits > 0) {
        for (; trailingZeros > 0; --trailingZeros) {
            group /= 10;
            --groupDigits;
            --fractionDigits;
        }
        if (groupDigits > 0) {
            static constexpr double kMultipliers[4] = {1.0, 10.0, 100.0, 1000.0};
            accumulator = folded ? accumulator * kMultipliers[groupDigits] + group : group;
        }
    }
    for (; fractionDigits >= 4; fractionDigits -= 4) {
        accumulator *= 0.0001;
    }
    static constexpr double kScales[4] = {1.0, 0.1, 0.01, 0.001};
    if (fractionDigits > 0) {
        accumulator *= kScales[fractionDigits];
    }
    return accumulator;
}

void SortableNumber(uint8_t* bytes) {
    double value = 0.0;
    std::memcpy(&value, bytes, sizeof value);
    SortableFromNumber(value, bytes);
}

void SortableFromNumber(double value, uint8_t* out) {
    if (value == 0.0) {
        value = 0.0;  // -0 sorts and groups with +0
    }
    uint64_t bits = std::bit_cast<uint64_t>(value);
    bits = (bits & 0x8000000000000000u) != 0 ? ~bits : bits | 0x8000000000000000u;
    for (int at = 0; at < 8; ++at) {
        out[at] = static_cast<uint8_t>(bits >> (56 - 8 * at));
    }
}

double NumberFromSortable(const uint8_t* bytes) {
    uint64_t bits = 0;
    for (int at = 0; at < 8; ++at) {
        bits = bits << 8 | bytes[at];
    }
    bits = (bits & 0x8000000000000000u) != 0 ? bits & ~0x8000000000000000u : ~bits;
    return std::bit_cast<double>(bits);
}

size_t FormatStr(double value, int16_t width, int16_t decimals, char* buffer) {
    if (static_cast<uint16_t>(decimals) >= static_cast<uint16_t>(width)) {
        RaiseErrorId(kMsgBadScale);
    }
    if (static_cast<uint16_t>(width) > kMaxStringLength) {
        RaiseErrorId(kMsgStringTooLong);
    }
    const int w = width;     // 1..512
    const int p = decimals;  // 0..w-1
    auto stars = [&] {
        std::memset(buffer, '*', static_cast<size_t>(w));
        buffer[w] = 0;
        return static_cast<size_t>(w);
    };
    if (!std::isfinite(value)) {
        return stars();
    }

    char scratch[kScratchSize];
    const RoundedDigits rounded = RoundDecimal(std::fabs(value), p, scratch);
    const bool sign = std::signbit(value) && !rounded.zero;
    const int e = rounded.pointPosition;

    int length = (sign ? 1 : 0) + (e > 0 ? e : 0);
    if (length > w) {
        return stars();
    }
    if (p > 0 && length + 1 < w) {
        length += p + 1;
    }
    if (length == 0) {
        length = 1;
    }

    int pos = 0;
    for (int blanks = w - length; blanks > 0; --blanks) {
        buffer[pos++] = ' ';
    }
    if (sign) {
        buffer[pos++] = '-';
    }
    int next = 0;  // the next digit of rounded.digits
    for (int index = 0; index < e; ++index) {
        buffer[pos++] = rounded.digits[next++];
    }
    if (p > 0 && w - pos >= 2) {
        buffer[pos++] = '.';
        for (int place = e; pos < w;) {
            ++place;
            if (place > 0 && next < rounded.count) {
                buffer[pos++] = rounded.digits[next++];
            } else {
                buffer[pos++] = '0';
            }
        }
    }
    while (pos < w) {
        buffer[pos++] = '0';
    }
    buffer[w] = 0;
    return static_cast<size_t>(w);
}

}  // namespace krdbf::sql
