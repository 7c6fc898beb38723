// The text reader. Numbers: one pass over the characters collecting at most 60
// significant digits with their decimal exponent, then a store by target type (doubles
// through a correctly rounded conversion of the collected digits). Dates: tokens assigned
// to the numeric elements of the mask's first section, names looked up in the locale the
// mask uses, then range checks and the date conversions.
#include "krutil/convert/read_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "krutil/convert/calendar.h"
#include "krutil/convert/conversions.h"
#include "krutil/convert/locale.h"
#include "krutil/convert/mask.h"
#include "krutil/convert/value_types.h"
#include "krutil/messages.h"
#include "krutil/runtime/error_store.h"
#include "platform/clock.h"

namespace krutil::convert {

namespace {

// Capacity of ReadDigits::text and the base size of the conversion buffer in StoreNumber, so both
// follow a change here. Digits past the sixtieth are dropped without rounding.
constexpr size_t kMaxSignificantDigits = 60;
// Largest exponent a text may write: "1E1000" passes the scan, "1E1001" is refused. The test runs
// after each digit, so the running value never exceeds 10009 and cannot overflow.
constexpr int32_t kMaxExponent = 1000;
// Compared with the value while it is still a double, because converting a double outside the
// range of float would be undefined.
constexpr double kFloat32Max = 3.4028234e38;

// Records the code and hands it back, so that an error path is a single return statement.
int16_t Fail(int16_t code) {
    RecordError(code);
    return code;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The cast comes first because plain char may be signed, which would make the bytes from 192 up
// negative. Of those bytes 215 and 247 are left out: in Latin-1 they are the multiplication and
// division signs.
bool IsLetter(char c) {
    const auto byte = static_cast<uint8_t>(c);
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= 192 && byte != 215 && byte != 247);
}

bool EqualNoCase(std::string_view first, std::string_view second) {
    if (first.size() != second.size()) {
        return false;
    }
    for (size_t index = 0; index < first.size(); ++index) {
        if (LowerChar(first[index]) != LowerChar(second[index])) {
            return false;
        }
    }
    return true;
}

// An empty word never matches. ScanNumber depends on this: with an empty currency text a match
// would advance the position by 0 and its loop would not end. The length test also keeps substr
// within the text.
bool StartsWithNoCase(std::string_view text, size_t position, std::string_view word) {
    return !word.empty() && position + word.size() <= text.size() &&
           EqualNoCase(text.substr(position, word.size()), word);
}

// The literal texts of the number sections: quoted texts, escaped and fill characters.
std::vector<std::string> NumberLiterals(const MaskView& view) {
    std::vector<std::string> literals;
    // Every section contributes its literals, although the scaling power is taken from section 0
    // alone. A text is therefore accepted with the words of any section.
    for (int section = 0; section < kMaskSections; ++section) {
        ForEachNumberElement(view.Text(section), [&](std::string_view element) {
            if (element[0] == '\'' || element[0] == '"') {
                std::string literal = UnquoteLiteral(element);
                // An empty quoted text is left out, as it could match nothing.
                if (!literal.empty()) {
                    literals.push_back(std::move(literal));
                }
            } else if ((element[0] == '\\' || element[0] == '*') && element.size() == 2) {
                // The second character is the literal itself: the element \x contributes "x". A
                // lone backslash or asterisk has no such character and is passed over by the size
                // test.
                literals.emplace_back(1, element[1]);
            }
        });
    }
    return literals;
}

// ---------------------------------------------------------------------------------------
// Numbers

// The significant digits, no leading zeros, held in place (reading allocates nothing).
struct ReadDigits {
    // Left uninitialised; only the first count characters have a meaning.
    char text[kMaxSignificantDigits];
    size_t count = 0;

    bool empty() const { return count == 0; }

    size_t size() const { return count; }

    char operator[](size_t index) const { return text[index]; }

    // Does not check the capacity. ScanNumber tests size() against kMaxSignificantDigits before
    // each call.
    void push(char digit) { text[count++] = digit; }

    std::string_view view() const { return std::string_view(text, count); }
};

// The digits are read as a whole number, unlike NumberDigits, whose point stands before the first
// digit. Here 12.5 is "125" with exponent -1; there it would be "125" with exponent 2.
struct ReadNumber {
    ReadDigits digits;
    int32_t exponent = 0;  // value = digits x 10^exponent
    bool negative = false;
};

// For messages that quote the text being read; Fail serves those without an argument.
int16_t FailText(int16_t code, std::string_view text) {
    return RecordWithArgument(code, text);
}

// The first half of reading a number: the text through the section's conventions into
// digits, decimal exponent and sign (StoreNumber then converts them to the target type). 0,
// -2 (no number) or a recorded message.
int16_t ScanNumber(std::string_view text,
                   const MaskView& view,
                   const LocaleRecord& locale,
                   ReadNumber& number) {
    // The mask's literal texts, collected when a character is met that nothing else takes.
    std::vector<std::string> literals;
    bool literalsCollected = false;
    const int16_t maskPower = view.Power(0);
    bool digitSeen = false;
    bool decimalSeen = false;
    bool signSeen = false;
    // A "(" has been read and its ")" is still due. The text may not end in this state.
    bool open = false;
    // The number is complete. A further digit or decimal separator is then an error, while blanks,
    // a percent sign, the currency and literals may still follow.
    bool closed = false;
    bool inExponent = false;
    bool exponentDigit = false;
    bool exponentSignSeen = false;
    bool exponentNegative = false;
    int32_t exponentValue = 0;
    size_t position = 0;
    // The order of the tests decides what an ambiguous character means. Digits and separators come
    // before the exponent letter, that before blanks, and currency and mask literals come last, so
    // a literal that begins with a digit or a sign is never tried at that character.
    while (position < text.size()) {
        const char c = text[position];
        if (IsDigit(c)) {
            // Refuses texts such as "5-3", where the trailing sign has already ended the number.
            // "5 3" is refused too, unless the blank is the locale's thousands separator.
            if (closed) {
                return FailText(kMsgTextNotNumber, text);
            }
            ++position;
            if (inExponent) {
                exponentValue = exponentValue * 10 + (c - '0');
                if (exponentValue > kMaxExponent) {
                    return Fail(kMsgExponentTooLarge);
                }
                exponentDigit = true;
                continue;
            }
            digitSeen = true;
            // A zero ahead of the first significant digit is not stored, but after the decimal
            // point it still moves the exponent. With a point as separator, "0.05" gives the digit
            // 5 and exponent -2, one step for the zero and one for the 5.
            if (number.digits.empty() && c == '0') {
                if (decimalSeen) {
                    --number.exponent;
                }
                continue;
            }
            // Each stored decimal lowers the exponent by one, so the digits can be kept as a whole
            // number. Once 60 are held, further decimals change nothing.
            if (number.digits.size() < kMaxSignificantDigits) {
                number.digits.push(c);
                if (decimalSeen) {
                    --number.exponent;
                }
            } else if (!decimalSeen) {
                // An integer digit beyond the kept ones still counts for the magnitude.
                ++number.exponent;
            }
            continue;
        }
        if (c == locale.decimalSeparator) {
            if (decimalSeen || inExponent || closed) {
                return FailText(kMsgTextNotNumber, text);
            }
            decimalSeen = true;
            ++position;
            continue;
        }
        if (c == '(') {
            // A parenthesis marks a negative number, so it must come before any digit, separator
            // or sign: "(5)" reads as -5 and "-(5)" is refused. Blanks and a currency text may
            // precede it.
            if (digitSeen || decimalSeen || signSeen || open || closed) {
                return FailText(kMsgTextNotNumber, text);
            }
            open = true;
            number.negative = true;
            ++position;
            continue;
        }
        if (c == ')') {
            if (!open) {
                return FailText(kMsgTextNotNumber, text);
            }
            open = false;
            closed = true;
            ++position;
            continue;
        }
        if (c == '-' || c == '+') {
            ++position;
            // The first sign after the exponent letter, ahead of its digits, belongs to the
            // exponent and does not use up the number's own sign. This lets "-1E-5" carry two
            // signs.
            if (inExponent && !exponentDigit && !exponentSignSeen) {
                exponentSignSeen = true;
                exponentNegative = c == '-';
                continue;
            }
            if (signSeen) {
                return FailText(kMsgTextNotNumber, text);
            }
            signSeen = true;
            if (c == '-') {
                number.negative = true;
            }
            // A sign behind the digits is accepted as well and ends the number: "5-" reads as -5.
            if (digitSeen || decimalSeen) {
                closed = true;
            }
            continue;
        }
        if (c == '%') {
            // A percent sign divides by 100, so "50%" becomes 0.5. With a mask power of 2 that
            // division is already part of the final exponent below, and doing it here too would
            // scale twice.
            if (maskPower != 2) {
                number.exponent -= 2;
            }
            // A percent sign ahead of the digits leaves the number open, so "%50" is read like
            // "50%".
            if (digitSeen) {
                closed = true;
            }
            ++position;
            continue;
        }
        if (c == locale.thousandsSeparator) {
            // Only the separator's surroundings are checked, not the length of the groups. A blank
            // separator is exempt because it also occurs as ordinary leading or trailing space;
            // since this test precedes IsSpace, it does not end the number, and "1 000" reads as
            // 1000.
            if (c != ' ' && (!digitSeen || closed || inExponent)) {
                return FailText(kMsgTextNotNumber, text);
            }
            ++position;
            continue;
        }
        // The letter starts an exponent only when a digit or sign follows. Without this look ahead
        // the first letter of a currency text such as "EUR" would be taken for one.
        const char next = position + 1 < text.size() ? text[position + 1] : '\0';
        if ((LowerChar(c) == LowerChar(locale.exponentLetter) || c == 'E' || c == 'e') &&
            (IsDigit(next) || next == '+' || next == '-')) {
            if ((!digitSeen && !decimalSeen) || inExponent || closed) {
                return FailText(kMsgTextNotNumber, text);
            }
            inExponent = true;
            ++position;
            continue;
        }
        if (IsSpace(c)) {
            // Blanks ahead of the first digit are skipped, so "- 5" reads as -5; a blank after a
            // digit ends the number.
            if (digitSeen) {
                closed = true;
            }
            ++position;
            continue;
        }
        // The currency text is skipped wherever it stands and leaves the state unchanged. It goes
        // before the literals, so a text containing only digits and currency never needs the mask
        // to be walked.
        if (StartsWithNoCase(text, position, locale.currency)) {
            position += locale.currency.size();
            continue;
        }
        // The mask is walked at most once for each text, and a plain number avoids the allocations
        // altogether.
        if (!literalsCollected) {
            literals = NumberLiterals(view);
            literalsCollected = true;
        }
        bool matched = false;
        // The first literal that fits wins, in mask order and not by length. What it leaves over
        // must be accepted by a later pass of the outer loop.
        for (const std::string& literal : literals) {
            if (StartsWithNoCase(text, position, literal)) {
                position += literal.size();
                matched = true;
                break;
            }
        }
        if (!matched) {
            return FailText(kMsgTextNotNumber, text);
        }
    }
    if (open) {
        return FailText(kMsgTextNotNumber, text);
    }
    // Blank text, or nothing but signs, currency and literals, is no value and not an error, so
    // nothing is recorded. A decimal separator alone is enough to count as a number and reads as
    // zero.
    if (!digitSeen && !decimalSeen) {
        return -2;
    }
    // Zeros after the decimal point have lowered the exponent although no digit was kept: "0.00"
    // arrives with -2. Zero is brought to exponent 0, which the store relies on; its sign is left
    // as read.
    if (number.digits.empty()) {
        number.exponent = 0;
    } else {
        // Reading undoes the mask's scaling by subtracting its power. "12.5E3" through a mask of
        // power 2 has the digits 125 and exponent -1 + 3 - 2 = 0, which is 12500 / 100 = 125.
        number.exponent += (exponentNegative ? -exponentValue : exponentValue) - maskPower;
    }
    return 0;
}

// What strtod gives for digits whose value lies outside a double's range: infinity above
// it, zero below (std::from_chars leaves its output unchanged there).
double DigitsOutOfRange(const ReadNumber& number) {
    // The position of the decimal point relative to the first digit. That digit is not zero, so
    // the sign of this sum is enough to tell too large from too small: "1E400" gives 401, "1E-400"
    // gives -399.
    const int64_t magnitude = static_cast<int64_t>(number.digits.size()) + number.exponent;
    return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// The canonical number text: sign, digits with the point where it falls, "E" and the
// exponent when the point lies outside the digits.
std::string CanonicalText(const ReadNumber& number) {
    // Tested before the sign is written, so a negative zero becomes "0" and not "-0".
    if (number.digits.empty()) {
        return "0";
    }
    std::string text = number.negative ? "-" : "";
    const int32_t length = static_cast<int32_t>(number.digits.size());
    const int32_t integers = length + number.exponent;
    // The point lies within the digits or at one of their ends. For the digits 125, exponent -1
    // gives "12.5", 0 gives "125" and -3 gives ".125"; -4 and 2 lie outside and give "125E-4" and
    // "125E2". Trailing zeros of the input stay, so "1.50" remains "1.50".
    if (number.exponent <= 0 && integers >= 0) {
        if (integers == 0) {
            text += '.';
            text += number.digits.view();
        } else {
            text.append(number.digits.view().substr(0, static_cast<size_t>(integers)));
            if (integers < length) {
                text += '.';
                text.append(number.digits.view().substr(static_cast<size_t>(integers)));
            }
        }
        return text;
    }
    text += number.digits.view();
    text += 'E';
    text += std::to_string(number.exponent);
    return text;
}

// The second half of reading a number: what ScanNumber collected, stored as the mask's value
// type with its overflow and rounding rules. 0 or a recorded message.
int16_t StoreNumber(void* out,
                    const ReadNumber& number,
                    const MaskView& view,
                    std::string_view text) {
    const int16_t type = BaseType(view.Type());
    // The flag only selects which overflow message an integer target records. The range check and
    // the number of bytes stored follow the type.
    const bool sixteenBit = type == kTypeInt16 || (view.Type() & k16BitTarget) != 0;
    const int32_t length = static_cast<int32_t>(number.digits.size());
    // Digits in front of the decimal point. It may exceed length, when zeros are implied at the
    // end (12 x 10^2 gives 4), or be negative, when zeros follow the point (5 x 10^-3 gives -2).
    const int32_t integers = number.digits.empty() ? 0 : length + number.exponent;
    switch (type) {
        case kTypeChar:
        case kTypeVarChar: {
            const std::string canonical = CanonicalText(number);
            const size_t width = view.Width();
            // A text that does not fit is refused, not cut, since a shortened number would be
            // another value. A shorter one is filled with zero bytes to the full width; one that
            // fills the width has no terminator.
            if (canonical.size() > width) {
                return FailText(kMsgTextNotNumber, text);
            }
            std::memset(out, 0, width);
            std::memcpy(out, canonical.data(), canonical.size());
            return 0;
        }
        case kTypeDecimal: {
            const DecimalWidth width = DecodeDecimalWidth(view.Width());
            const int32_t positions = width.IntegerDigits();
            // Where the sign takes a place within the width, a negative number may not use all
            // integer positions. Lost decimals are no overflow.
            if (integers > positions ||
                (integers == positions && integers > 0 && number.negative && width.signInWidth)) {
                return Fail(kMsgOverflowDecimal);
            }
            auto* bytes = static_cast<uint8_t*>(out);
            // Clearing first means the loop has to write only positions that have a source digit;
            // the leading and trailing ones stay zero.
            std::memset(bytes, 0, width.ByteCount());
            // Never negative after the overflow check. With 7 digits, 2 of them decimals, 12.5 has
            // positions 5 and integers 2, so shift is 3 and the digits 1, 2, 5 land at 3, 4, 5:
            // 00012.50. Source digits beyond the last position are cut off, not rounded.
            const int32_t shift = positions - integers;  // target digits before the first one
            for (int32_t index = 0; index < width.digits; ++index) {
                const int32_t source = index - shift;
                if (source >= 0 && source < length) {
                    SetDecimalDigit(
                        bytes, width, index,
                        static_cast<uint8_t>(number.digits[static_cast<size_t>(source)] - '0'));
                }
            }
            SetDecimalSign(bytes, width, number.negative ? kSignNegative : kSignPositive);
            return 0;
        }
        case kTypeInt32:
        case kTypeInt16: {
            const int16_t overflow = sixteenBit ? kMsgOverflowInt16 : kMsgOverflowInt32;
            int64_t magnitude = 0;
            // Refused before the loop, which then handles at most ten digits, so the magnitude
            // stays within 64 bits and a huge exponent costs no iterations.
            if (integers > 10) {
                return Fail(overflow);
            }
            // Only digits in front of the point are used, so the value is truncated toward zero:
            // 12.9 becomes 12 and -12.9 becomes -12. Past the stored digits zeros are supplied, so
            // 12 x 10^2 becomes 1200.
            for (int32_t index = 0; index < integers; ++index) {
                magnitude = magnitude * 10 +
                            (index < length ? number.digits[static_cast<size_t>(index)] - '0' : 0);
            }
            // Negated in 64 bits, so that -2147483648, whose magnitude does not fit in 32 bits, is
            // still accepted.
            const int64_t value = number.negative ? -magnitude : magnitude;
            if (value > 2147483647LL || value < -2147483648LL) {
                return Fail(overflow);
            }
            if (type == kTypeInt16) {
                if (value > 32767 || value < -32768) {
                    return Fail(kMsgOverflowInt16);
                }
                const auto result = static_cast<int16_t>(value);
                std::memcpy(out, &result, sizeof result);
            } else {
                const auto result = static_cast<int32_t>(value);
                std::memcpy(out, &result, sizeof result);
            }
            return 0;
        }
        case kTypeFloat32:
        case kTypeFloat64:
        case kTypeDate: {
            double value = 0.0;
            if (!number.digits.empty()) {
                // digits x 10^exponent, correctly rounded (halves to even, as strtod); beyond
                // a double's range infinity, below it zero, as strtod gives them.
                char scientific[kMaxSignificantDigits + 16];
                std::memcpy(scientific, number.digits.text, number.digits.size());
                // The 16 spare bytes take the letter and the exponent, at most 12 characters for a
                // 32-bit integer. For 12.5 the text becomes "125e-1".
                char* end = scientific + number.digits.size();
                *end++ = 'e';
                end = std::to_chars(end, scientific + sizeof scientific, number.exponent).ptr;
                const std::from_chars_result read = std::from_chars(scientific, end, value);
                if (read.ec == std::errc::result_out_of_range) {
                    value = DigitsOutOfRange(number);
                }
            }
            if (number.negative) {
                value = -value;
            }
            if (type == kTypeFloat32) {
                // Written as a negated comparison so that infinity fails, and a NaN would too. A
                // value too small for a float passes and becomes zero or a denormal.
                if (!(std::fabs(value) <= kFloat32Max)) {
                    return Fail(kMsgOverflowFloat32);
                }
                const auto single = static_cast<float>(value);
                std::memcpy(out, &single, sizeof single);
                return 0;
            }
            // Infinity from DigitsOutOfRange ends here, so "1E400" is reported as an exponent that
            // is too large.
            if (!std::isfinite(value)) {
                return Fail(kMsgExponentTooLarge);
            }
            if (type == kTypeFloat64) {
                std::memcpy(out, &value, sizeof value);
                return 0;
            }
            // One byte more than is copied: the stored date has exactly kDateTextLength bytes and
            // no terminator.
            char date[kDateTextLength + 1];
            if (!DoubleToDateText(value, date)) {
                return Fail(kMsgDateInvalid);
            }
            std::memcpy(out, date, kDateTextLength);
            return 0;
        }
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------------------
// Dates

enum class Part : uint8_t { Year, Month, Day, Hour, Minute, Second, Fraction };

// One number the mask expects. The width matters only when DatePlan::adjacent is set; otherwise a
// whole run of digits goes to one element.
struct DateElement {
    Part part;
    size_t width;  // digits a piece takes when the text has no separators
};

// The numeric elements of a date section in order: held in place for every mask a person
// writes (a few dozen elements), in a heap block beyond that.
class DateElements {
public:
    // Element n is in inline_ below kInline and in overflow_[n - kInline] from there on.
    // operator[], At and Remove all rely on this split.
    void push_back(const DateElement& element) {
        if (size_ < kInline) {
            inline_[size_] = element;
        } else {
            overflow_.push_back(element);
        }
        ++size_;
    }

    size_t size() const { return size_; }

    const DateElement& operator[](size_t index) const {
        return index < kInline ? inline_[index] : overflow_[index - kInline];
    }

    // Drops every element of part, keeping the order of the others.
    void Remove(Part part) {
        // Compacts in place. kept never passes index, so a slot is overwritten only after it has
        // been read.
        size_t kept = 0;
        for (size_t index = 0; index < size_; ++index) {
            const DateElement element = (*this)[index];
            if (element.part != part) {
                At(kept++) = element;
            }
        }
        // The size is set first because the overflow length is derived from it. Leaving stale
        // entries in overflow_ would put later additions at the wrong index.
        size_ = kept;
        overflow_.resize(size_ > kInline ? size_ - kInline : 0);
    }

private:
    static constexpr size_t kInline = 32;

    DateElement& At(size_t index) {
        return index < kInline ? inline_[index] : overflow_[index - kInline];
    }

    DateElement inline_[kInline] = {};
    std::vector<DateElement> overflow_;
    size_t size_ = 0;
};

struct DatePlan {
    DateElements elements;
    // Set by month and day names as well as by numbers. It makes ReadDate fill in the missing date
    // parts even if the text names none.
    bool dateElements = false;
    // The three time flags tell ReadDate which message suits a number the mask has no element for.
    bool hour = false;
    bool minute = false;
    bool second = false;
    bool adjacent = false;  // two numeric elements without a literal between them
    std::string literals;
};

// The numeric elements, literals and parts of the date section of view, in order.
void PlanDate(const MaskView& view, DatePlan& plan) {
    // Whether the previous code was numeric. Two in a row mean that a run of digits in the text
    // may cover several elements.
    bool lastNumeric = false;
    auto numeric = [&](Part part, size_t width) {
        if (lastNumeric) {
            plan.adjacent = true;
        }
        plan.elements.push_back({part, width});
        lastNumeric = true;
    };
    ForEachDateCode(view.Text(0), view.Flags(0), view.IsUs(), [&](const DateCode& code) {
        switch (code.letter) {
            case 'Y':
                numeric(Part::Year, code.digit == '2' ? 2 : 4);
                plan.dateElements = true;
                return;
            case 'M':
            case 'D':
                plan.dateElements = true;
                // Only these digits stand for a numeric month or day. Any other form is text,
                // which takes no number and separates its neighbours.
                if (code.digit == '1' || code.digit == '2') {
                    numeric(code.letter == 'M' ? Part::Month : Part::Day, 2);
                } else {
                    lastNumeric = false;
                }
                return;
            case 'H':
            case 'I':
                numeric(code.letter == 'H' ? Part::Hour : Part::Minute, 2);
                (code.letter == 'H' ? plan.hour : plan.minute) = true;
                return;
            case 'S': {
                numeric(Part::Second, 2);
                plan.second = true;
                // A fraction of one to six digits becomes an element of its own, directly behind
                // the seconds.
                const size_t decimals = static_cast<size_t>(code.third - '0');
                if (decimals > 0 && decimals <= 6) {
                    lastNumeric = false;  // the decimal separator stands between
                    numeric(Part::Fraction, decimals);
                }
                return;
            }
            case 'A':
                lastNumeric = false;
                return;
            default:
                // All literals are joined into one string without separators, which IsLiteralWord
                // then searches.
                plan.literals += code.literal;
                lastNumeric = false;
                return;
        }
    });
}

bool InTable(std::string_view word, const auto& names) {
    for (const std::string& name : names) {
        if (!name.empty() && EqualNoCase(word, name)) {
            return true;
        }
    }
    return false;
}

int MonthOf(std::string_view word, const LocaleRecord& locale) {
    // The length chooses the tables: three letters are looked up only among the abbreviations, any
    // other length only among the full names. Within that choice the primary names go before the
    // alternative ones. The result counts from 1, with 0 for no month.
    const bool abbreviated = word.size() == 3;
    const auto& primary = abbreviated ? locale.monthAbbreviations : locale.monthNames;
    const auto& alternative =
        abbreviated ? locale.alternativeMonthAbbreviations : locale.alternativeMonthNames;
    for (const auto* table : {&primary, &alternative}) {
        for (size_t index = 0; index < table->size(); ++index) {
            if (!(*table)[index].empty() && EqualNoCase(word, (*table)[index])) {
                return static_cast<int>(index) + 1;
            }
        }
    }
    return 0;
}

// A substring search, because the text is split at every character that is not a letter. A mask
// literal "o'clock" is met as the two words "o" and "clock", and both are found inside it.
bool IsLiteralWord(std::string_view word, const std::string& literals) {
    if (literals.size() < word.size()) {
        return false;
    }
    for (size_t start = 0; start + word.size() <= literals.size(); ++start) {
        if (StartsWithNoCase(literals, start, word)) {
            return true;
        }
    }
    return false;
}

// One letter is enough when it is the first of the locale's text: with "AM" both "am" and "a" are
// accepted.
bool IsMeridiemWord(std::string_view word, const std::string& meridiem) {
    return EqualNoCase(word, meridiem) ||
           (word.size() == 1 && !meridiem.empty() && LowerChar(word[0]) == LowerChar(meridiem[0]));
}

// Whether text holds a word that the reader takes as a month name (AM and PM texts first).
bool HasMonthWord(std::string_view text, const LocaleRecord& locale) {
    size_t position = 0;
    while (position < text.size()) {
        if (!IsLetter(text[position])) {
            ++position;
            continue;
        }
        size_t end = position;
        while (end < text.size() && IsLetter(text[end])) {
            ++end;
        }
        const std::string_view word = text.substr(position, end - position);
        // Must stay the same test, in the same order, as the word branch of ReadDate. If the two
        // differed, the month element could be removed without a month being stored, or numbers
        // would shift by one element.
        if (!IsMeridiemWord(word, locale.morning) && !IsMeridiemWord(word, locale.afternoon) &&
            word.size() >= 3 && MonthOf(word, locale) != 0) {
            return true;
        }
        position = end;
    }
    return false;
}

struct DateValues {
    // Indexed by the enumerators of Part, so their order and number must match. -1 cannot be read
    // from a text, because a minus sign counts as a separator there.
    int64_t values[7] = {-1, -1, -1, -1, -1, -1, -1};  // by Part; -1 not given
    // Tells "93", which gets a century added, from "0093", which is taken as the year 93.
    size_t yearDigits = 0;
    // Kept as text because leading zeros count: "05" is five hundredths, which a number could not
    // tell from "5".
    std::string fraction;
};

int64_t NumberOf(std::string_view digits) {
    int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        // Stops well before 64 bits could overflow, however long the run of digits is.
        if (value > 1000000000) {
            return value;  // far out of every range; the checks reject it
        }
    }
    return value;
}

int16_t ReadDate(std::string_view text, const MaskView& view, char* date) {
    const bool us = view.IsUs();
    const LocaleRecord& locale = LocaleFor(us);
    DatePlan plan;
    PlanDate(view, plan);

    // A month written as a word takes the month's place among the numbers: the digit runs
    // go to the other numeric elements, so that "1 Mar 1993" through "D MM YYYY" does not
    // give the year to the month.
    if (HasMonthWord(text, locale)) {
        plan.elements.Remove(Part::Month);
    }

    DateValues values;
    // Numbers are handed out strictly by position: each one goes to the next element of the plan,
    // whatever separators the text uses.
    size_t next = 0;   // next numeric element
    int meridiem = 0;  // 1 morning, 2 afternoon
    // Gives one piece of digits to the next element. Ranges are not checked here but after the
    // whole text has been read, when month, year and AM or PM are known together.
    auto assign = [&](std::string_view piece) -> int16_t {
        if (next >= plan.elements.size()) {
            // A number beyond the mask's elements: the next time part, which the mask lacks.
            if (!plan.hour) {
                return Fail(kMsgInvalidHour);
            }
            if (!plan.minute) {
                return Fail(kMsgInvalidMinute);
            }
            if (!plan.second) {
                return Fail(kMsgInvalidSecond);
            }
            return FailText(kMsgTextNotDate, text);
        }
        const DateElement& element = plan.elements[next++];
        if (element.part == Part::Fraction) {
            values.fraction = std::string(piece);
        } else {
            values.values[static_cast<size_t>(element.part)] = NumberOf(piece);
            if (element.part == Part::Year) {
                values.yearDigits = piece.size();
            }
        }
        return 0;
    };

    bool anyValue = false;  // a number, a month name or AM/PM seen
    size_t position = 0;
    while (position < text.size()) {
        const char c = text[position];
        if (IsSpace(c)) {
            ++position;
            continue;
        }
        size_t end = position;
        if (IsDigit(c)) {
            anyValue = true;
            while (end < text.size() && IsDigit(text[end])) {
                ++end;
            }
            std::string_view run = text.substr(position, end - position);
            // The run is cut by the widths of the elements: "19930301" with widths 4, 2, 2 gives
            // 1993, 03 and 01. A shorter remainder is taken whole, so separated texts pass too. No
            // width is 0, so every pass consumes something; past the last element the rest goes to
            // assign in one piece, which reports it.
            if (plan.adjacent) {
                while (!run.empty()) {
                    const size_t width =
                        next < plan.elements.size() ? plan.elements[next].width : run.size();
                    const std::string_view piece = run.substr(0, width);
                    run.remove_prefix(piece.size());
                    if (const int16_t result = assign(piece); result != 0) {
                        return result;
                    }
                }
            } else if (const int16_t result = assign(run); result != 0) {
                return result;
            }
        } else if (IsLetter(c)) {
            while (end < text.size() && IsLetter(text[end])) {
                ++end;
            }
            const std::string_view word = text.substr(position, end - position);
            // AM and PM are tested before the month names, as in HasMonthWord.
            if (IsMeridiemWord(word, locale.morning)) {
                meridiem = 1;
                anyValue = true;
            } else if (IsMeridiemWord(word, locale.afternoon)) {
                meridiem = 2;
                anyValue = true;
            } else if (word.size() >= 3 && MonthOf(word, locale) != 0) {
                // Stored directly and not through assign, so the month's place in the text does
                // not matter and no numeric element is used up.
                values.values[static_cast<size_t>(Part::Month)] = MonthOf(word, locale);
                anyValue = true;
            } else if (InTable(word, locale.dayAbbreviations) || InTable(word, locale.dayNames) ||
                       InTable(word, locale.alternativeDayAbbreviations) ||
                       InTable(word, locale.alternativeDayNames) ||
                       IsLiteralWord(word, plan.literals)) {
                // weekday names and the mask's own words carry nothing
            } else {
                return FailText(kMsgTextNotDate, text);
            }
        } else {
            // Any other characters are separators and are not compared with the mask: "1/3/1993"
            // and "1-3-1993" read alike. The current character passes all three tests, so the
            // position always advances.
            while (end < text.size() && !IsSpace(text[end]) && !IsDigit(text[end]) &&
                   !IsLetter(text[end])) {
                ++end;
            }
        }
        position = end;
    }

    if (!anyValue) {
        return -2;  // blank, or only words and separators: no date at all
    }
    DateFields fields;
    auto given = [&](Part part) { return values.values[static_cast<size_t>(part)]; };
    if (given(Part::Year) >= 0) {
        int64_t year = given(Part::Year);
        // One or two digits mean the twentieth century: "93" is 1993 and "05" is 1905. The zero
        // refused below can therefore only come from a longer run such as "0000".
        if (values.yearDigits <= 2) {
            year += 1900;
        }
        if (year == 0 || year > 9999) {
            return Fail(kMsgInvalidYear);
        }
        fields.year = static_cast<int32_t>(year);
    }
    // A time without any date part leaves the date fields at their initial values. One date part,
    // in the mask or in the text, is enough to complete the others.
    const bool hasDate = plan.dateElements || given(Part::Year) >= 0 || given(Part::Month) >= 0 ||
                         given(Part::Day) >= 0;
    if (hasDate) {
        // A missing year is the current one, and a missing month or day is 1: "5" through a mask
        // with only a month gives 1 May of this year.
        if (fields.year == 0) {
            fields.year = platform::Now().year;
        }
        const int64_t month = given(Part::Month) >= 0 ? given(Part::Month) : 1;
        // Year and month are settled before the day, because DaysInMonth needs both.
        if (month < 1 || month > 12) {
            return Fail(kMsgInvalidMonth);
        }
        fields.month = static_cast<int32_t>(month);
        const int64_t day = given(Part::Day) >= 0 ? given(Part::Day) : 1;
        if (day < 1 || day > DaysInMonth(fields.year, fields.month)) {
            return Fail(kMsgInvalidDay);
        }
        fields.day = static_cast<int32_t>(day);
    }
    int64_t hour = given(Part::Hour) >= 0 ? given(Part::Hour) : 0;
    // With AM or PM the hour is on the twelve-hour clock: 12 AM becomes 0, 12 PM stays 12 and 3 PM
    // becomes 15. Without an hour the count starts from 0, so PM alone gives 12.
    if (meridiem != 0) {
        if (hour > 12) {
            return Fail(kMsgInvalidHour);
        }
        if (meridiem == 1 && hour == 12) {
            hour = 0;
        } else if (meridiem == 2 && hour < 12) {
            hour += 12;
        }
    }
    if (hour > 23) {
        return Fail(kMsgInvalidHour);
    }
    const int64_t minute = given(Part::Minute) >= 0 ? given(Part::Minute) : 0;
    if (minute > 59) {
        return Fail(kMsgInvalidMinute);
    }
    const int64_t second = given(Part::Second) >= 0 ? given(Part::Second) : 0;
    if (second > 59) {
        return Fail(kMsgInvalidSecond);
    }
    // Brought to exactly six digits, which makes it microseconds: "5" becomes "500000" and "05"
    // becomes "050000". Digits after the sixth are cut off, and a missing fraction gives 0.
    std::string fraction = values.fraction.substr(0, 6);
    fraction.resize(6, '0');
    const int64_t microsecond = NumberOf(fraction);
    if (microsecond >= 1000000) {
        return Fail(kMsgInvalidSecondFraction);
    }
    fields.hour = static_cast<int32_t>(hour);
    fields.minute = static_cast<int32_t>(minute);
    fields.second = static_cast<int32_t>(second);
    fields.microsecond = static_cast<int32_t>(microsecond);
    // The only place that writes date, so its content has a meaning only when the result is 0.
    FormatDateText(fields, date, true);
    return 0;
}

}  // namespace

// Reads text through the mask into out: the length is checked, the input trimmed, then the mask
// decides between the date and the number path. outLength is set before anything can fail, so it
// is filled on every return. 0 means success and -2 no value, which records nothing.
int16_t ReadValue(
    void* out, int32_t* outLength, const char* text, int32_t textLength, const BcvMask& mask) {
    const MaskView view(mask);
    const int16_t type = BaseType(view.Type());
    *outLength = MaxLength(type, view.Width(), false);
    // A length of -2 marks an absent value and is passed on as such, the same result that blank
    // text gives. It has to be tested before the other negative lengths, which are errors.
    if (textLength == -2) {
        return -2;
    }
    if (textLength < 0) {
        return Fail(kMsgPartialValue);
    }
    // A null text counts as empty and so ends as -2 on either path.
    std::string_view input(text == nullptr ? "" : text,
                           text == nullptr ? 0 : static_cast<size_t>(textLength));
    // Fixed-width character data may be filled up with zero bytes, as StoreNumber itself does, so
    // the text ends at the first one.
    const size_t terminator = input.find('\0');
    if (terminator != std::string_view::npos) {
        input = input.substr(0, terminator);
    }

    // A date mask first produces the full date text, whatever the target. Numeric targets are then
    // converted from that text, so range checks are made in ReadDate once for all types.
    if (view.IsDate()) {
        char date[kDateTextLength + 1];
        if (const int16_t result = ReadDate(input, view, date); result != 0) {
            return result;
        }
        constexpr uint32_t kFullWidth = kDateWidthFull;
        switch (type) {
            case kTypeDate:
                std::memcpy(out, date, kDateTextLength);
                return 0;
            case kTypeChar:
            case kTypeVarChar:
                // A character target stores nothing through a date mask, though the text has to be
                // a valid date to get this far.
                return 3;
            case kTypeDecimal:
                return ToDecimal(out, view.Width(), date, kDateTextLength, kTypeDate, kFullWidth);
            case kTypeInt32:
                return ToInt32(out, date, kDateTextLength, kTypeDate, kFullWidth);
            case kTypeInt16:
                return ToInt16(out, date, kDateTextLength, kTypeDate, kFullWidth);
            case kTypeFloat32:
                return ToFloat32(out, date, kDateTextLength, kTypeDate, kFullWidth);
            case kTypeFloat64:
                return ToFloat64(out, date, kDateTextLength, kTypeDate, kFullWidth);
            default:
                return 0;
        }
    }

    const LocaleRecord& locale = LocaleFor(view.IsUs());
    ReadNumber number;
    // -2 and recorded messages leave here before out is touched; the target is written only by
    // StoreNumber.
    if (const int16_t result = ScanNumber(input, view, locale, number); result != 0) {
        return result;
    }
    return StoreNumber(out, number, view, input);
}

}  // namespace krutil::convert
