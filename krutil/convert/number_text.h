// Numbers as decimal digit strings: the common form in which the formatter scales, rounds
// and lays out every numeric value, and in which the text reader collects digits.
#pragma once

#include <cstdint>
#include <string>

#include "krutil/convert/value_types.h"

namespace krutil::convert {

// value = 0.digits x 10^exponent, negated when negative. digits has no leading or trailing
// zeros; an empty digits string is zero (exponent then 0).
struct NumberDigits {
    std::string digits;
    int32_t exponent = 0;
    bool negative = false;
};

NumberDigits DigitsOfInteger(int64_t value);
// The packed decimal's digits with its scale applied (a damaged nibble above 9 is read as 9).
NumberDigits DigitsOfDecimal(const uint8_t* value, const DecimalWidth& width);
// value rounded to significant (1..17) digits, from its exact binary value. Requires: value
// is finite.
NumberDigits DigitsOfDouble(double value, int significant);

// Rounds half up so that at most `decimals` digits follow the decimal point (a carry may
// add a digit in front), then drops trailing zeros.
void RoundAtDecimals(NumberDigits& value, int32_t decimals);
// Rounds half up to at most `significant` (>= 1) digits, then drops trailing zeros.
void RoundSignificant(NumberDigits& value, int32_t significant);

}  // namespace krutil::convert
