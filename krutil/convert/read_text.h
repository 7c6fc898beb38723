// Reading a value of any type out of text through a compiled mask (BCVCHRTO): numbers with
// the locale's separators, currency symbol, signs, parentheses, percent and exponent, and
// dates by tokens in the order of the mask's date elements.
#pragma once

#include <cstdint>

#include "kr_types.h"

namespace krutil::convert {

// Reads text (textLength: -2 NULL, -1 cut, else its length; reading stops at a zero byte)
// into out as the mask's type and width. *outLength is set first to the target's storage
// size without terminator. Results: 0; -2 for NULL or a text without any digit (out
// unchanged); 3 when the mask is a date mask and the target is text (out unchanged); else a
// message recorded for the calling task: 3508 cut text, 3510 single float overflow, 3511,
// 3512, 3513 exponent above 1000 or a result too large for a double, 3514, 3515-3521 date
// fields out of range, 3525 text that is no number, 3526 text that is no date (both
// followed by the text), 3509 a date beyond the years 1 to 9999.
// A number text target receives the canonical number text, zero-filled to the width; a
// canonical text longer than the width fails with 3525.
// Requires: out holds the target's storage size; the caller holds platform::CallLock.
int16_t ReadValue(
    void* out, int32_t* outLength, const char* text, int32_t textLength, const BcvMask& mask);

}  // namespace krutil::convert
