// Conversion of integers, packed decimals and doubles into digit strings, and the
// half-up rounding the formatter applies to them.
#include "krutil/convert/number_text.h"

#include <charconv>
#include <cmath>

namespace krutil::convert {

namespace {

void Normalize(NumberDigits& value) {
    size_t leading = 0;
    while (leading < value.digits.size() && value.digits[leading] == '0') {
        ++leading;
    }
    value.digits.EraseFront(leading);
    value.exponent -= static_cast<int32_t>(leading);
    while (!value.digits.empty() && value.digits.back() == '0') {
        value.digits.pop_back();
    }
    if (value.digits.empty()) {
        value.exponent = 0;
    }
}

// Keeps the first `keep` digits, rounding half up on the next one.
void RoundKeeping(NumberDigits& value, int32_t keep) {
    if (value.digits.empty() || keep >= static_cast<int32_t>(value.digits.size())) {
        Normalize(value);
        return;
    }
    if (keep < 0) {
        value.digits.clear();
        Normalize(value);
        return;
    }
    const bool up = value.digits[static_cast<size_t>(keep)] >= '5';
    value.digits.Truncate(static_cast<size_t>(keep));
    if (up) {
        size_t index = value.digits.size();
        bool carry = true;
        while (carry && index > 0) {
            --index;
            if (value.digits[index] == '9') {
                value.digits[index] = '0';
            } else {
                ++value.digits[index];
                carry = false;
            }
        }
        if (carry) {
            value.digits.InsertFront('1');
            ++value.exponent;
        }
    }
    Normalize(value);
}

}  // namespace

NumberDigits DigitsOfInteger(int64_t value) {
    NumberDigits result;
    result.negative = value < 0;
    const uint64_t magnitude =
        value < 0 ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
    char buffer[24];
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, magnitude);
    result.digits.Assign(buffer, static_cast<size_t>(written.ptr - buffer));
    result.exponent = static_cast<int32_t>(result.digits.size());
    Normalize(result);
    return result;
}

NumberDigits DigitsOfDecimal(const uint8_t* value, const DecimalWidth& width) {
    NumberDigits result;
    result.digits.Reserve(static_cast<size_t>(width.digits));
    for (int32_t index = 0; index < width.digits; ++index) {
        const uint8_t digit = DecimalDigit(value, width, index);
        result.digits.push_back(static_cast<char>('0' + (digit > 9 ? 9 : digit)));
    }
    result.exponent = width.IntegerDigits();
    result.negative = DecimalIsNegative(value, width);
    Normalize(result);
    return result;
}

NumberDigits DigitsOfDouble(double value, int significant) {
    NumberDigits result;
    result.negative = std::signbit(value);
    if (value == 0.0) {
        result.negative = false;
        return result;
    }
    // std::to_chars rounds the exact binary value correctly (halves to even, as glibc's
    // printf does): "d.ddde+XX" with significant - 1 digits after the point.
    char buffer[64];
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                      std::chars_format::scientific, significant - 1);
    // The form is fixed: one digit, then "." and the rest when there is more than one,
    // then "e", the exponent's sign and its digits.
    const char* end = written.ptr;
    const char* letter = end;
    while (*--letter != 'e') {
    }
    char digits[24];
    size_t count = 0;
    digits[count++] = buffer[0];
    for (const char* text = buffer + 2; text < letter; ++text) {
        digits[count++] = *text;
    }
    int exponent = 0;
    for (const char* text = letter + 2; text < end; ++text) {
        exponent = exponent * 10 + (*text - '0');
    }
    if (letter[1] == '-') {
        exponent = -exponent;
    }
    while (count > 0 && digits[count - 1] == '0') {
        --count;
    }
    result.digits.Assign(digits, count);
    result.exponent = exponent + 1;
    return result;
}

void RoundAtDecimals(NumberDigits& value, int32_t decimals) {
    RoundKeeping(value, value.exponent + decimals);
}

void RoundSignificant(NumberDigits& value, int32_t significant) {
    RoundKeeping(value, significant);
}

}  // namespace krutil::convert
