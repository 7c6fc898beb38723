// The formatter. A number is first turned into a decimal digit string with the position
// of its decimal point (exact for integers and packed decimals, 8 or 16 significant digits
// for floats), then scaled, rounded and laid into the digit positions of the chosen
// section. A date is first turned into its date text and then written code by code.
#include "krutil/convert/format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "krutil/convert/calendar.h"
#include "krutil/convert/conversions.h"
#include "krutil/convert/locale.h"
#include "krutil/convert/mask.h"
#include "krutil/convert/number_text.h"
#include "krutil/convert/value_types.h"
#include "krutil/messages.h"
#include "krutil/runtime/error_store.h"

namespace krutil::convert {

namespace {

// The mask that numbers with too many integer digits fall back to.
constexpr char kFallbackScientific[] = "0.0##E-#0";
constexpr size_t kLongestDateText = 40;

int16_t Fail(int16_t code) {
    RecordError(code);
    return code;
}

// Appends name with the case code ('0' as stored, '1' first letter upper, '2' all upper).
void AppendName(std::string& out, const std::string& name, char caseCode) {
    for (size_t index = 0; index < name.size(); ++index) {
        const bool upper = caseCode == '2' || (caseCode == '1' && index == 0);
        out += upper ? UpperChar(name[index]) : name[index];
    }
}

// value in decimal, with at least `width` digits (leading zeros).
void AppendDigits(std::string& out, int32_t value, int width) {
    char buffer[16];
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
    const auto length = static_cast<int>(written.ptr - buffer);
    if (value >= 0 && length < width) {
        out.append(static_cast<size_t>(width - length), '0');
    }
    out.append(buffer, written.ptr);
}

void AppendNumber(std::string& out, int32_t value, bool leadingZero) {
    AppendDigits(out, value, leadingZero ? 2 : 1);
}

// ---------------------------------------------------------------------------------------
// Number sections

// Collects the characters of a section in place and hands them to the output string in
// blocks. Flush() before anything else writes to the string, and at the end.
class Sink {
public:
    explicit Sink(std::string& out) : out_(out) {}

    void Put(char c) {
        if (size_ == sizeof buffer_) {
            Flush();
        }
        buffer_[size_++] = c;
    }

    void Put(const char* text, size_t count) {
        for (size_t index = 0; index < count; ++index) {
            Put(text[index]);
        }
    }

    void Flush() {
        out_.append(buffer_, size_);
        size_ = 0;
    }

    std::string& Flushed() {
        Flush();
        return out_;
    }

private:
    std::string& out_;
    char buffer_[64];
    size_t size_ = 0;
};

// What numbers with too many integer digits for their section are written through.
const MaskView& FallbackScientific() {
    static const BcvMask fallback = [] {
        BcvMask mask{};
        (void)CompileMaskQuiet(mask, kFallbackScientific, kTypeFloat64, 0);
        return mask;
    }();
    static const MaskView view(fallback);
    return view;
}

void WritePositions(const NumberSection& section,
                    NumberDigits& value,
                    const LocaleRecord& locale,
                    std::string& out,
                    bool showsSign = false);

// A section that shows the sign itself (a negative section) written through the scientific
// fallback: its literals stay where they stand, the number goes out at its first digit
// position, decimal point or exponent.
void WriteFallbackInSection(const NumberSection& section,
                            NumberDigits& value,
                            const LocaleRecord& locale,
                            std::string& out) {
    bool numberWritten = false;
    ForEachNumberCode(section.text, [&](NumberElementKind kind, std::string_view element) {
        if (kind == NumberElementKind::Literal) {
            AppendLiteralElement(element, locale, out);
        } else if (!numberWritten) {
            WritePositions(FallbackScientific().Number(0), value, locale, out);
            numberWritten = true;
        }
    });
}

// Lays value (a magnitude; scaled and rounded in place) into the positions of a section
// without a general format. showsSign: the section is the negative one, whose literals
// show the sign.
void WritePositions(const NumberSection& section,
                    NumberDigits& value,
                    const LocaleRecord& locale,
                    std::string& out,
                    bool showsSign) {
    const bool scientific = (section.flags & kFlagScientific) != 0;
    const int32_t positions = section.integerPositions < 0 ? 0 : section.integerPositions;
    const int32_t decimals = section.decimalPositions < 0 ? 0 : section.decimalPositions;
    int32_t exponent = 0;
    if (!value.digits.empty()) {
        value.exponent += section.power;
    }
    if (scientific) {
        if (!value.digits.empty()) {
            int32_t significant = positions + decimals;
            if (significant < 1) {
                significant = 1;
            }
            RoundSignificant(value, significant);
            exponent = value.exponent - positions;
            value.exponent = positions;
        }
    } else {
        RoundAtDecimals(value, decimals);
        const int32_t integerDigits = value.digits.empty() ? 0 : value.exponent;
        if (integerDigits > positions && integerDigits > 10) {
            if (showsSign) {
                WriteFallbackInSection(section, value, locale, out);
            } else {
                WritePositions(FallbackScientific().Number(0), value, locale, out);
            }
            return;
        }
    }
    // The digits as integer part and fraction: integer digit i (from the left) and
    // fraction digit j, padded with zeros where the digit string ends.
    const std::string_view digits = value.digits;
    const int32_t digitCount = static_cast<int32_t>(digits.size());
    const int32_t integerLength = digits.empty() || value.exponent <= 0 ? 0 : value.exponent;
    const int32_t fractionLength = digits.empty()       ? 0
                                   : value.exponent > 0 ? std::max(digitCount - value.exponent, 0)
                                                        : digitCount - value.exponent;
    auto integerDigit = [&](int32_t index) {
        return index < digitCount ? digits[static_cast<size_t>(index)] : '0';
    };
    auto fractionDigit = [&](int32_t index) {
        const int32_t at = index + value.exponent;  // exponent <= 0: leading zeros first
        return at >= 0 ? digits[static_cast<size_t>(at)] : '0';
    };
    char exponentDigits[16];
    const int32_t exponentLength =
        static_cast<int32_t>(std::to_chars(exponentDigits, exponentDigits + sizeof exponentDigits,
                                           exponent < 0 ? -exponent : exponent)
                                 .ptr -
                             exponentDigits);

    // Fill character and exponent positions, known before the walk.
    char fill = 0;
    int32_t exponentPositions = 0;
    bool fillOrExponent = false;
    for (const char c : section.text) {
        fillOrExponent = fillOrExponent || c == '*' || c == 'E';
    }
    if (fillOrExponent) {
        bool afterExponent = false;
        ForEachNumberCode(section.text, [&](NumberElementKind kind, std::string_view element) {
            if (kind == NumberElementKind::Literal && element[0] == '*' && element.size() == 2) {
                fill = element[1];
            } else if (kind == NumberElementKind::Exponent) {
                afterExponent = true;
            } else if (afterExponent && kind == NumberElementKind::DigitPosition) {
                ++exponentPositions;
            }
        });
    }
    const bool grouping = (section.flags & kFlagGrouping) != 0;
    Sink sink(out);
    int32_t integerIndex = 0;   // integer positions passed
    int32_t fractionIndex = 0;  // decimal positions passed
    int32_t exponentIndex = 0;
    bool integersWritten = false;
    enum class Phase { Integer, Fraction, Exponent } phase = Phase::Integer;

    // Writes integer digit `fromRight` (0 = units) or the placeholder of position.
    auto writeInteger = [&](char position, int32_t fromRight) {
        char separator = 0;
        if (fromRight < integerLength) {
            sink.Put(integerDigit(integerLength - 1 - fromRight));
            separator = locale.thousandsSeparator;
        } else if (position == '0' || position == '9') {
            sink.Put('0');
            separator = locale.thousandsSeparator;
        } else if (position == '?') {
            sink.Put(' ');
            separator = ' ';
        } else if (fill != 0) {
            sink.Put(fill);
            separator = fill;
        }
        if (grouping && separator != 0 && fromRight > 0 && fromRight % 3 == 0) {
            sink.Put(separator);
        }
    };
    // A decimal or exponent position that no digit fills: "0" and "9" show a zero, "?" a
    // blank, the others the fill character (if any).
    auto writeEmpty = [&](char position) {
        if (position == '0' || position == '9') {
            sink.Put('0');
        } else if (position == '?') {
            sink.Put(' ');
        } else if (fill != 0) {
            sink.Put(fill);
        }
    };
    auto writeExcess = [&](int32_t available) {
        // Integer digits with no position of their own go out before the first one.
        for (int32_t fromRight = integerLength - 1; fromRight >= available; --fromRight) {
            writeInteger('0', fromRight);
        }
        integersWritten = true;
    };

    ForEachNumberCode(section.text, [&](NumberElementKind kind, std::string_view element) {
        const char c = element[0];
        switch (kind) {
            case NumberElementKind::DigitPosition:
                switch (phase) {
                    case Phase::Integer: {
                        if (integerIndex == 0) {
                            writeExcess(positions);
                        }
                        writeInteger(c, positions - 1 - integerIndex);
                        ++integerIndex;
                        break;
                    }
                    case Phase::Fraction: {
                        if (!integersWritten) {
                            writeExcess(0);
                        }
                        if (fractionIndex < fractionLength) {
                            sink.Put(fractionDigit(fractionIndex));
                        } else {
                            writeEmpty(c);
                        }
                        ++fractionIndex;
                        break;
                    }
                    case Phase::Exponent: {
                        const int32_t length = exponentLength;
                        const int32_t fromRight = exponentPositions - 1 - exponentIndex;
                        if (exponentIndex == 0 && length > exponentPositions) {
                            sink.Put(exponentDigits,
                                     static_cast<size_t>(length - exponentPositions));
                        }
                        if (fromRight < length) {
                            sink.Put(exponentDigits[static_cast<size_t>(length - 1 - fromRight)]);
                        } else {
                            writeEmpty(c);
                        }
                        ++exponentIndex;
                        break;
                    }
                }
                return;
            case NumberElementKind::DecimalPoint:
                if (!integersWritten) {
                    writeExcess(0);
                }
                sink.Put(locale.decimalSeparator);
                phase = Phase::Fraction;
                return;
            case NumberElementKind::Exponent:
                if (!integersWritten) {
                    writeExcess(0);
                }
                sink.Put(element[1] == '0' ? UpperChar(locale.exponentLetter)
                                           : LowerChar(locale.exponentLetter));
                if (exponent < 0) {
                    sink.Put('-');
                } else if (element[2] == '+') {
                    sink.Put('+');
                }
                phase = Phase::Exponent;
                return;
            case NumberElementKind::Literal:
                AppendLiteralElement(element, locale, sink.Flushed());
                return;
        }
    });
    sink.Flush();
}

// Formats value (its sign in value.negative) through a general format or plain section;
// a plain section gets "-" in front for a negative value.
void WriteNumberSection(const NumberSection& section,
                        NumberDigits& value,
                        const LocaleRecord& locale,
                        std::string& out,
                        bool showsSign) {
    const bool negative = value.negative && !value.digits.empty();
    value.negative = false;
    if (section.text.size() >= 2 && section.text[0] == 'G') {
        const bool us = (section.flags & kFlagUs) != 0;
        const LocaleSettings& settings = us ? UsSettings() : LocalSettings();
        const char kind = section.text[1];
        if (kind == kGeneralFixed || kind == kGeneralCurrency) {
            const std::string& text = kind == kGeneralFixed ? settings.fixedMask
                                      : negative            ? settings.currencyNegativeMask
                                                            : settings.currencyPositiveMask;
            const BcvMask mask = CompileLocaleNumberMask(text);
            NumberSection local = MaskView(mask).Number(0);
            local.flags = static_cast<uint16_t>(local.flags | (section.flags & kFlagUs));
            if (negative && kind == kGeneralFixed) {
                out += '-';
            }
            WritePositions(local, value, locale, out);
            return;
        }
        // General number: integers as plain digits; floats plain when their exponent lies
        // between -9 and 10, else scientific.
        if (negative) {
            out += '-';
        }
        if (value.digits.empty()) {
            out += '0';
            return;
        }
        const int32_t scientificExponent = value.exponent - 1;
        if (scientificExponent < -9 || scientificExponent > 10) {
            WritePositions(FallbackScientific().Number(0), value, locale, out);
            return;
        }
        if (value.exponent <= 0) {
            out += '0';
            out += locale.decimalSeparator;
            out.append(static_cast<size_t>(-value.exponent), '0');
            out += std::string_view(value.digits);
            return;
        }
        const size_t integers = static_cast<size_t>(value.exponent);
        const std::string_view digits = value.digits;
        if (digits.size() >= integers) {
            out.append(digits.substr(0, integers));
        } else {
            out.append(digits);
            out.append(integers - digits.size(), '0');
        }
        if (digits.size() > integers) {
            out += locale.decimalSeparator;
            out.append(digits.substr(integers));
        }
        return;
    }
    if (negative) {
        out += '-';
    }
    WritePositions(section, value, locale, out, showsSign);
}

int16_t FormatNumber(const MaskView& view, NumberDigits& value, std::string& out) {
    const bool zero = value.digits.empty();
    int section = 0;
    bool keepSign = true;
    if (zero && !view.Text(2).empty()) {
        section = 2;
    } else if (value.negative && !zero && !view.Text(1).empty()) {
        section = 1;
        keepSign = false;  // the section shows the sign itself
    }
    if (!keepSign) {
        value.negative = false;
    }
    const NumberSection chosen = view.Number(section);
    const LocaleRecord& locale = LocaleFor((chosen.flags & kFlagUs) != 0);
    WriteNumberSection(chosen, value, locale, out, !keepSign);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Date sections

// Writes date through the date section of view (the first), code by code.
void WriteDateSection(const MaskView& view,
                      const DateFields& date,
                      int32_t dayNumber,
                      std::string& out) {
    const bool us = view.IsUs();
    const LocaleRecord& locale = LocaleFor(us);
    ForEachDateCode(view.Text(0), view.Flags(0), us, [&](const DateCode& code) {
        switch (code.letter) {
            case 'Y':
                if (code.digit == '2') {
                    AppendNumber(out, date.year % 100, true);
                } else {
                    AppendDigits(out, date.year, 4);
                }
                return;
            case 'M':
            case 'D': {
                if (code.digit == '1' || code.digit == '2') {
                    AppendNumber(out, code.letter == 'M' ? date.month : date.day,
                                 code.digit == '2');
                    return;
                }
                const bool abbreviated = code.digit == '3';
                if (code.letter == 'M') {
                    const size_t month = static_cast<size_t>(date.month - 1) % 12;
                    AppendName(
                        out,
                        abbreviated ? locale.monthAbbreviations[month] : locale.monthNames[month],
                        code.third);
                } else {
                    const size_t weekday = static_cast<size_t>((dayNumber + 1) % 7);
                    AppendName(
                        out,
                        abbreviated ? locale.dayAbbreviations[weekday] : locale.dayNames[weekday],
                        code.third);
                }
                return;
            }
            case 'H': {
                int32_t hour = date.hour;
                if ((code.flags & kFlagTwelveHour) != 0) {
                    hour %= 12;
                    if (hour == 0) {
                        hour = 12;
                    }
                }
                AppendNumber(out, hour, code.digit == '2');
                return;
            }
            case 'I':
                AppendNumber(out, date.minute, code.digit == '2');
                return;
            case 'S': {
                AppendNumber(out, date.second, code.digit == '2');
                const int decimals = code.third - '0';
                if (decimals > 0 && decimals <= 6) {
                    out += locale.decimalSeparator;
                    const size_t start = out.size();
                    AppendDigits(out, date.microsecond, 6);
                    out.resize(start + static_cast<size_t>(decimals));
                }
                return;
            }
            case 'A': {
                const std::string& word = date.hour < 12 ? locale.morning : locale.afternoon;
                const bool upper = code.digit == '1' || code.digit == '2';
                const std::string shown =
                    (code.digit == '1' || code.digit == '3') ? word.substr(0, 1) : word;
                for (char letter : shown) {
                    out += upper ? UpperChar(letter) : LowerChar(letter);
                }
                return;
            }
            default:
                out += code.literal;
                return;
        }
    });
}

bool AllDigits(const char* text, size_t start, size_t count) {
    for (size_t index = start; index < start + count; ++index) {
        if (text[index] < '0' || text[index] > '9') {
            return false;
        }
    }
    return true;
}

// Digits at every field position of a 26-character date text.
bool FieldsAreDigits(const char* text) {
    return AllDigits(text, 0, 4) && AllDigits(text, 5, 2) && AllDigits(text, 8, 2) &&
           AllDigits(text, 11, 2) && AllDigits(text, 14, 2) && AllDigits(text, 17, 2) &&
           AllDigits(text, 20, 6);
}

// The date text of a value given to a date mask, checked; 0 or the recorded message.
int16_t DateTextOf(const MaskView& view, const void* value, int32_t valueLength, char* text) {
    const int16_t type = BaseType(view.Type());
    std::memcpy(text, kEmptyDateText, kDateTextLength + 1);
    if (IsTextType(type)) {
        const char* source = static_cast<const char*>(value);
        size_t length = valueLength < 0 ? 0 : static_cast<size_t>(valueLength);
        const void* terminator = std::memchr(source, 0, length);
        if (terminator != nullptr) {
            length = static_cast<size_t>(static_cast<const char*>(terminator) - source);
        }
        // A date text needs at least its date part, with digits where the fields are.
        if (length > kLongestDateText || length < 10) {
            return Fail(kMsgDateInvalid);
        }
        std::memcpy(text, source, length < kDateTextLength ? length : kDateTextLength);
        if (!FieldsAreDigits(text)) {
            return Fail(kMsgDateInvalid);
        }
    } else if (type == kTypeDate) {
        // A date value is held to the same: letters in its fields name no date.
        std::memcpy(text, value, kDateTextLength);
        if (!FieldsAreDigits(text)) {
            return Fail(kMsgDateInvalid);
        }
    } else {
        const int16_t result = ToDate(text, value, valueLength, type, view.Width());
        if (result != 0) {
            return result;
        }
    }
    const DateFields fields = ParseDateText(text);
    if (fields.year != 0 && !DayNumberOfFields(fields).has_value()) {
        return Fail(kMsgDateInvalid);
    }
    if (fields.hour > 23 || fields.minute > 59 || fields.second > 59) {
        return Fail(kMsgDateInvalid);
    }
    return 0;
}

// The digits of a number value of type (and width, for packed decimals and dates): 0, a
// recorded failure, or kNotNumber for a type that is no number (which formats as nothing).
constexpr int16_t kNotNumber = -100;

int16_t DigitsOfValue(int16_t type, uint32_t width, const void* value, NumberDigits& digits) {
    switch (type) {
        case kTypeDecimal:
            digits = DigitsOfDecimal(static_cast<const uint8_t*>(value), DecodeDecimalWidth(width));
            return 0;
        case kTypeInt32: {
            int32_t number;
            std::memcpy(&number, value, sizeof number);
            digits = DigitsOfInteger(number);
            return 0;
        }
        case kTypeInt16: {
            int16_t number;
            std::memcpy(&number, value, sizeof number);
            digits = DigitsOfInteger(number);
            return 0;
        }
        case kTypeFloat32:
        case kTypeFloat64: {
            double number;
            if (type == kTypeFloat32) {
                float single;
                std::memcpy(&single, value, sizeof single);
                number = single;
            } else {
                std::memcpy(&number, value, sizeof number);
            }
            if (!std::isfinite(number)) {
                return Fail(kMsgExponentTooLarge);
            }
            digits = DigitsOfDouble(number, type == kTypeFloat32 ? 8 : 16);
            return 0;
        }
        case kTypeDate: {
            const std::optional<double> number =
                DateTextToDouble(static_cast<const char*>(value), width);
            if (!number.has_value()) {
                return Fail(kMsgDateInvalid);
            }
            digits = DigitsOfDouble(*number, 16);
            return 0;
        }
        default:
            return kNotNumber;
    }
}

}  // namespace

int16_t FormatValue(const BcvMask& mask, const void* value, int32_t valueLength, std::string& out) {
    out.clear();
    out.reserve(64);
    if (valueLength == -2) {
        return -2;
    }
    if (valueLength == -1) {
        return Fail(kMsgPartialValue);
    }
    const MaskView view(mask);
    const int16_t type = BaseType(view.Type());
    // A date value is read no further than its length (or a terminator before it): a
    // shorter one, such as a date alone, stands over the empty date.
    char shortDate[kDateTextLength + 1];
    if (type == kTypeDate && valueLength < static_cast<int32_t>(kDateTextLength)) {
        std::memcpy(shortDate, kEmptyDateText, sizeof shortDate);
        const size_t length = valueLength < 0 ? 0 : static_cast<size_t>(valueLength);
        const char* source = static_cast<const char*>(value);
        const void* terminator = std::memchr(source, 0, length);
        std::memcpy(shortDate, source,
                    terminator == nullptr
                        ? length
                        : static_cast<size_t>(static_cast<const char*>(terminator) - source));
        value = shortDate;
    }
    if (view.IsDate()) {
        char text[kDateTextLength + 1];
        const int16_t result = DateTextOf(view, value, valueLength, text);
        if (result != 0) {
            return result;
        }
        const DateFields fields = ParseDateText(text);
        const uint16_t flags = view.Flags(0);
        if (fields.year == 0 && (flags & kDatePartFlags) != 0) {
            return 0;
        }
        const int32_t dayNumber = fields.year == 0 ? 0 : DayNumberOfFields(fields).value_or(0);
        WriteDateSection(view, fields, dayNumber, out);
        return 0;
    }
    if (IsTextType(type)) {
        const char* source = static_cast<const char*>(value);
        const size_t length = valueLength < 0 ? 0 : static_cast<size_t>(valueLength);
        const void* terminator = std::memchr(source, 0, length);
        out.assign(source,
                   terminator == nullptr
                       ? length
                       : static_cast<size_t>(static_cast<const char*>(terminator) - source));
        return 0;
    }
    NumberDigits digits;
    const int16_t read = DigitsOfValue(type, view.Width(), value, digits);
    if (read != 0) {
        return read == kNotNumber ? 0 : read;
    }
    return FormatNumber(view, digits, out);
}

namespace {

// The steps of a date section of numeric codes and literals; false for any other code.
bool PrepareDateSteps(const MaskView& view, PreparedFormat& prepared) {
    bool numeric = true;
    ForEachDateCode(view.Text(0), view.Flags(0), view.IsUs(), [&](const DateCode& code) {
        if (!numeric) {
            return;
        }
        if (prepared.stepCount == PreparedFormat::kDateSteps) {
            numeric = false;
            return;
        }
        PreparedFormat::DateStep step;
        switch (code.letter) {
            case 0:
                if (code.literal.size() != 1) {
                    numeric = false;  // a backslash at the end shows nothing; rare enough
                    return;
                }
                step.literal = code.literal[0];
                break;
            case 'Y':
                step.letter = 'Y';
                step.digits = code.digit == '2' ? 2 : 4;
                break;
            case 'M':
            case 'D':
            case 'I':
                if (code.letter != 'I' && code.digit != '1' && code.digit != '2') {
                    numeric = false;  // month and day names
                    return;
                }
                step.letter = code.letter;
                step.digits = code.digit == '2' ? 2 : 1;
                break;
            case 'H':
                step.letter = (code.flags & kFlagTwelveHour) != 0 ? 'h' : 'H';
                step.digits = code.digit == '2' ? 2 : 1;
                break;
            case 'S':
                step.letter = 'S';
                step.digits = code.digit == '2' ? 2 : 1;
                step.decimals = code.third > '0' && code.third <= '6'
                                    ? static_cast<uint8_t>(code.third - '0')
                                    : uint8_t{0};
                break;
            case 'A':
                step.letter = 'A';
                step.digits = static_cast<uint8_t>(code.digit);
                break;
            default:
                numeric = false;
                return;
        }
        prepared.steps[prepared.stepCount++] = step;
    });
    return numeric;
}

// The layout of a plain number section: '#'/'Z' positions before '0'/'9' ones, then at most
// one point, then '0'/'9' positions before '#'/'Z' ones; false for anything else.
bool PreparePlainNumber(const NumberSection& section, PreparedFormat& prepared) {
    constexpr uint16_t kNotPlain = kFlagGrouping | kFlagGeneral | kFlagScientific | kFlagJulian;
    if ((section.flags & kNotPlain) != 0 || section.power != 0 || section.text.empty()) {
        return false;
    }
    bool afterPoint = false;
    for (const char c : section.text) {
        const bool shown = c == '0' || c == '9';
        const bool optional = c == '#' || c == 'Z';
        if (c == '.' && !afterPoint) {
            afterPoint = true;
        } else if (!shown && !optional) {
            return false;
        } else if (!afterPoint) {
            if (optional && prepared.integerShown > 0) {
                return false;
            }
            ++prepared.integerPositions;
            prepared.integerShown = static_cast<int16_t>(prepared.integerShown + (shown ? 1 : 0));
        } else {
            if (shown && prepared.decimalShown < prepared.decimalPositions) {
                return false;
            }
            ++prepared.decimalPositions;
            prepared.decimalShown = static_cast<int16_t>(prepared.decimalShown + (shown ? 1 : 0));
        }
    }
    prepared.point = afterPoint;
    return prepared.integerPositions == section.integerPositions &&
           prepared.decimalPositions == section.decimalPositions;
}

// Bytes a value of the prepared type must hold for the fast paths to read it.
size_t ValueBytes(const PreparedFormat& prepared) {
    switch (prepared.type) {
        case kTypeDecimal:
            return static_cast<size_t>(prepared.packedDigits) / 2 + 1;
        case kTypeInt16:
            return 2;
        case kTypeInt32:
        case kTypeFloat32:
            return 4;
        case kTypeFloat64:
            return 8;
        default:
            return kDateTextLength;
    }
}

// Lays a number into a plain section: "-" when negative, zeros for the integer positions that
// always show a digit and no digit fills, integerLength integer digits (integerDigit(i)),
// then the point, fractionLength fraction digits (fractionDigit(i)) and zeros for the
// decimal positions that always show one. 0 when the number has more integer digits than the
// section has room for (the scientific fallback of FormatValue then applies). Requires:
// fractionLength <= decimalPositions.
template <class IntegerDigit, class FractionDigit>
size_t LayPlainNumber(const PreparedFormat& prepared,
                      bool negative,
                      int32_t integerLength,
                      IntegerDigit&& integerDigit,
                      int32_t fractionLength,
                      FractionDigit&& fractionDigit,
                      char* text) {
    if (integerLength > prepared.integerPositions && integerLength > 10) {
        return 0;
    }
    char* out = text;
    if (negative) {
        *out++ = '-';
    }
    for (int32_t index = integerLength; index < prepared.integerShown; ++index) {
        *out++ = '0';
    }
    for (int32_t index = 0; index < integerLength; ++index) {
        *out++ = integerDigit(index);
    }
    if (!prepared.point) {
        return static_cast<size_t>(out - text);
    }
    *out++ = prepared.decimalSeparator;
    for (int32_t index = 0; index < fractionLength; ++index) {
        *out++ = fractionDigit(index);
    }
    for (int32_t index = fractionLength; index < prepared.decimalShown; ++index) {
        *out++ = '0';
    }
    return static_cast<size_t>(out - text);
}

// Writes a plain number section's text of value into text (room for 256 characters: at most
// 80 integer positions and 80 decimal ones): its length, or 0 as LayPlainNumber.
size_t WritePlainNumber(const PreparedFormat& prepared, NumberDigits& value, char* text) {
    // The sign is decided before rounding, as the general path decides it.
    const bool negative = value.negative && !value.digits.empty();
    RoundAtDecimals(value, prepared.decimalPositions);
    const std::string_view digits = value.digits;
    const auto digitCount = static_cast<int32_t>(digits.size());
    const int32_t exponent = value.exponent;
    const int32_t integerLength = digitCount == 0 || exponent <= 0 ? 0 : exponent;
    const int32_t fractionLength = digitCount == 0 ? 0
                                   : exponent > 0  ? std::max(digitCount - exponent, 0)
                                                   : digitCount - exponent;
    return LayPlainNumber(
        prepared, negative, integerLength,
        [&](int32_t index) {
            return index < digitCount ? digits[static_cast<size_t>(index)] : '0';
        },
        fractionLength,
        [&](int32_t index) {
            const int32_t at = index + exponent;  // exponent <= 0: leading zeros first
            return at >= 0 ? digits[static_cast<size_t>(at)] : '0';
        },
        text);
}

// The longest morning or afternoon word the prepared path writes; 32 steps of it fit the text.
constexpr size_t kLongestWord = 24;
constexpr size_t kPreparedText = 1024;

// WritePlainNumber for a packed decimal whose fraction fits the section's decimals (nothing
// to round), read straight from its nibbles: its length, or 0 as WritePlainNumber.
size_t WritePlainDecimal(const PreparedFormat& prepared, const uint8_t* value, char* text) {
    // The two digit characters of every byte (a damaged nibble above 9 reads as 9).
    static constexpr auto kPairs = [] {
        std::array<std::array<char, 2>, 256> pairs{};
        for (size_t byte = 0; byte < pairs.size(); ++byte) {
            const size_t high = byte >> 4;
            const size_t low = byte & 0x0F;
            pairs[byte] = {static_cast<char>('0' + (high > 9 ? 9 : high)),
                           static_cast<char>('0' + (low > 9 ? 9 : low))};
        }
        return pairs;
    }();
    const int32_t count = prepared.packedDigits;
    const int32_t integers = count - prepared.packedFraction;
    // The nibbles as characters: an even count leaves the first nibble unused, the last
    // byte's low half is the sign.
    char unpacked[kPreparedText];
    const size_t bytes = static_cast<size_t>(count) / 2 + 1;
    if (bytes * 2 > sizeof unpacked) {
        return 0;
    }
    for (size_t index = 0; index < bytes; ++index) {
        std::memcpy(unpacked + index * 2, kPairs[value[index]].data(), 2);
    }
    const char* digits = unpacked + (count % 2 == 0 ? 1 : 0);
    int32_t first = 0;  // the first digit that is not a zero
    while (first < count && digits[first] == '0') {
        ++first;
    }
    int32_t end = count;  // behind the last digit that is not a zero
    while (end > first && digits[end - 1] == '0') {
        --end;
    }
    const bool negative = first < count && (value[bytes - 1] & 0x0F) == kSignNegative;
    return LayPlainNumber(
        prepared, negative, first < integers ? integers - first : 0,
        [&](int32_t index) { return digits[first + index]; }, end > integers ? end - integers : 0,
        [&](int32_t index) { return digits[integers + index]; }, text);
}

char* PutNumber(char* out, int32_t number, uint8_t digits) {
    if (number < 100 && digits <= 2) {
        // Day, month, two-digit year and time fields.
        if (number >= 10 || digits == 2) {
            *out++ = static_cast<char>('0' + number / 10);
        }
        *out++ = static_cast<char>('0' + number % 10);
        return out;
    }
    char reversed[12];
    size_t count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    for (size_t pad = count; pad < digits; ++pad) {
        *out++ = '0';
    }
    while (count > 0) {
        *out++ = reversed[--count];
    }
    return out;
}

// The number of `count` digit characters at text; -1 when one of them is no digit.
int32_t DigitsAt(const char* text, size_t count) {
    int32_t number = 0;
    for (size_t index = 0; index < count; ++index) {
        const auto digit = static_cast<uint8_t>(text[index] - '0');
        if (digit > 9) {
            return -1;
        }
        number = number * 10 + digit;
    }
    return number;
}

// Writes a numeric date section's text of a date value into text (kPreparedText characters):
// its length, or 0 when the value is not a real date with a year (FormatValue decides then).
size_t WriteNumericDate(const PreparedFormat& prepared, const char* value, char* text) {
    // "yyyy-mm-dd hh:ii:ss.ffffff": digits wherever a field stands.
    DateFields date;
    date.year = DigitsAt(value, 4);
    date.month = DigitsAt(value + 5, 2);
    date.day = DigitsAt(value + 8, 2);
    date.hour = DigitsAt(value + 11, 2);
    date.minute = DigitsAt(value + 14, 2);
    date.second = DigitsAt(value + 17, 2);
    date.microsecond = DigitsAt(value + 20, 6);
    if (date.year <= 0 || date.month < 0 || date.day < 0 || date.hour < 0 || date.hour > 23 ||
        date.minute < 0 || date.minute > 59 || date.second < 0 || date.second > 59 ||
        date.microsecond < 0 || !DayNumberOfFields(date).has_value()) {
        return 0;
    }
    char* out = text;
    for (size_t index = 0; index < prepared.stepCount; ++index) {
        const PreparedFormat::DateStep& step = prepared.steps[index];
        switch (step.letter) {
            case 0:
                *out++ = step.literal;
                break;
            case 'Y':
                out = PutNumber(out, step.digits == 2 ? date.year % 100 : date.year, step.digits);
                break;
            case 'M':
                out = PutNumber(out, date.month, step.digits);
                break;
            case 'D':
                out = PutNumber(out, date.day, step.digits);
                break;
            case 'H':
                out = PutNumber(out, date.hour, step.digits);
                break;
            case 'h': {
                const int32_t hour = date.hour % 12;
                out = PutNumber(out, hour == 0 ? 12 : hour, step.digits);
                break;
            }
            case 'I':
                out = PutNumber(out, date.minute, step.digits);
                break;
            case 'A': {
                // The morning or afternoon word, whole or its first letter, upper or lower.
                const LocaleRecord& locale = LocaleFor(prepared.us);
                const std::string& word = date.hour < 12 ? locale.morning : locale.afternoon;
                const char form = static_cast<char>(step.digits);
                const bool upper = form == '1' || form == '2';
                if (word.size() > kLongestWord) {
                    return 0;
                }
                const size_t shown =
                    form == '1' || form == '3' ? std::min<size_t>(word.size(), 1) : word.size();
                for (size_t letter = 0; letter < shown; ++letter) {
                    *out++ = upper ? UpperChar(word[letter]) : LowerChar(word[letter]);
                }
                break;
            }
            default:  // 'S'
                out = PutNumber(out, date.second, step.digits);
                if (step.decimals > 0) {
                    *out++ = prepared.decimalSeparator;
                    std::memcpy(out, value + 20, step.decimals);
                    out += step.decimals;
                }
                break;
        }
    }
    return static_cast<size_t>(out - text);
}

}  // namespace

PreparedFormat PrepareFormat(const BcvMask& mask) {
    PreparedFormat prepared;
    const MaskView view(mask);
    prepared.type = BaseType(view.Type());
    prepared.width = view.Width();
    prepared.us = view.IsUs();
    if (prepared.type == kTypeDecimal) {
        const DecimalWidth decimal = DecodeDecimalWidth(prepared.width);
        prepared.packedDigits = decimal.digits;
        prepared.packedFraction = decimal.fraction;
    }
    prepared.decimalSeparator = LocaleFor(prepared.us).decimalSeparator;
    const bool numberType = prepared.type == kTypeDecimal || prepared.type == kTypeInt16 ||
                            prepared.type == kTypeInt32 || prepared.type == kTypeFloat32 ||
                            prepared.type == kTypeFloat64;
    if (view.IsDate()) {
        if (prepared.type == kTypeDate && PrepareDateSteps(view, prepared)) {
            prepared.kind = PreparedFormat::Kind::NumericDate;
        }
    } else if (numberType && view.Text(1).empty() && view.Text(2).empty() &&
               PreparePlainNumber(view.Number(0), prepared)) {
        prepared.kind = PreparedFormat::Kind::PlainNumber;
    }
    if (prepared.kind == PreparedFormat::Kind::General) {
        prepared = PreparedFormat{};
    }
    return prepared;
}

int16_t FormatPrepared(const BcvMask& mask,
                       const PreparedFormat& prepared,
                       const void* value,
                       int32_t valueLength,
                       char* out,
                       size_t limit,
                       int32_t* outLength) {
    char text[kPreparedText];
    size_t length = 0;
    if (value != nullptr && valueLength >= 0 &&
        static_cast<size_t>(valueLength) >= ValueBytes(prepared)) {
        if (prepared.kind == PreparedFormat::Kind::PlainNumber && prepared.type == kTypeDecimal &&
            prepared.packedFraction <= prepared.decimalPositions) {
            length = WritePlainDecimal(prepared, static_cast<const uint8_t*>(value), text);
        } else if (prepared.kind == PreparedFormat::Kind::PlainNumber) {
            NumberDigits digits;
            if (DigitsOfValue(prepared.type, prepared.width, value, digits) == 0) {
                length = WritePlainNumber(prepared, digits, text);
            }
        } else if (prepared.kind == PreparedFormat::Kind::NumericDate) {
            length = WriteNumericDate(prepared, static_cast<const char*>(value), text);
        }
    }
    const char* written = text;
    if (length == 0) {
        // Everything else, and every failure with its message, as the general path has it.
        static std::string general;
        const int16_t result = value == nullptr && valueLength != -2 && valueLength != -1
                                   ? static_cast<int16_t>(-2)
                                   : FormatValue(mask, value, valueLength, general);
        if (result == -2) {
            if (out != nullptr) {
                out[0] = '\0';
            }
            if (outLength != nullptr) {
                const int32_t null = -2;
                std::memcpy(outLength, &null, sizeof null);  // the caller's may be unaligned
            }
            return -2;
        }
        if (result != 0) {
            return result;
        }
        written = general.data();
        length = general.size();
    }
    length = std::min(length, limit);
    if (out != nullptr) {
        std::memcpy(out, written, length);
        out[length] = '\0';
    }
    if (outLength != nullptr) {
        const auto written32 = static_cast<int32_t>(length);
        std::memcpy(outLength, &written32, sizeof written32);
    }
    return 0;
}

}  // namespace krutil::convert
