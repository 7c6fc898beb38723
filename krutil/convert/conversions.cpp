// Conversions between the non-text value types. Every range check happens in a wider type
// (int64_t or double) before a narrowing cast, and NaN fails every check, so no cast is
// ever out of range. Decimals from floats are rounded from the exact binary value: the
// double is expanded into all its decimal digits, never printed with printf.
#include "krutil/convert/conversions.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "krutil/convert/calendar.h"
#include "krutil/messages.h"
#include "krutil/runtime/error_store.h"

namespace krutil::convert {

namespace {

int16_t Fail(uint16_t message) {
    RecordError(static_cast<int16_t>(message));
    return static_cast<int16_t>(message);
}

// A value of type T from the caller's bytes, which need not be aligned.
template <class T>
T Read(const void* source) {
    T value;
    std::memcpy(&value, source, sizeof value);
    return value;
}

// The first answer of a binary conversion from type (a base type): 3 for text (the text
// reader converts it), 0 with nothing written for a type that is no value type; none when the
// conversion goes on.
std::optional<int16_t> ScreenSource(int16_t type) {
    if (IsTextType(type)) {
        return 3;
    }
    if (type < kTypeDecimal || type > kTypeDate) {
        return 0;
    }
    return std::nullopt;
}

template <class T>
void Write(void* out, T value) {
    std::memcpy(out, &value, sizeof value);
}

// Integer part of a packed decimal as a magnitude, stopping as soon as it passes limit
// (the result is then limit + 1). Bad nibbles count with their numeric value.
int64_t DecimalIntegerMagnitude(const uint8_t* value, const DecimalWidth& width, int64_t limit) {
    int64_t magnitude = 0;
    for (int32_t index = 0; index < width.IntegerDigits(); ++index) {
        magnitude = magnitude * 10 + DecimalDigit(value, width, index);
        if (magnitude > limit) {
            return limit + 1;
        }
    }
    return magnitude;
}

// Reads the source as a double for the float and date paths; false for a damaged date.
bool SourceAsDouble(const void* source, int16_t type, uint32_t width, double& result) {
    switch (type) {
        case kTypeDecimal:
            result =
                DecimalToDouble(static_cast<const uint8_t*>(source), DecodeDecimalWidth(width));
            return true;
        case kTypeInt32:
            result = Read<int32_t>(source);
            return true;
        case kTypeInt16:
            result = Read<int16_t>(source);
            return true;
        case kTypeFloat32:
            result = Read<float>(source);
            return true;
        case kTypeFloat64:
            result = Read<double>(source);
            return true;
        case kTypeDate: {
            const std::optional<double> date =
                DateTextToDouble(static_cast<const char*>(source), width);
            if (!date) {
                return false;
            }
            result = *date;
            return true;
        }
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------
// Exact decimal expansion of a finite double: the value is digits x 10^-fractionDigits,
// digits without leading zeros ("" for zero). A double is m x 2^e with an integer m of at
// most 53 bits; for e < 0 that is (m x 5^-e) x 10^e, so multiplying by 2 or 5 in base 10^9
// limbs gives every digit exactly.
struct ExactDecimal {
    std::string digits;
    int32_t fractionDigits = 0;
};

class BigDecimal {
public:
    explicit BigDecimal(uint64_t value) {
        while (value != 0) {
            limbs_.push_back(static_cast<uint32_t>(value % kBase));
            value /= kBase;
        }
    }

    void MultiplySmall(uint32_t factor) {
        uint64_t carry = 0;
        for (uint32_t& limb : limbs_) {
            const uint64_t product = static_cast<uint64_t>(limb) * factor + carry;
            limb = static_cast<uint32_t>(product % kBase);
            carry = product / kBase;
        }
        while (carry != 0) {
            limbs_.push_back(static_cast<uint32_t>(carry % kBase));
            carry /= kBase;
        }
    }

    std::string ToString() const {
        if (limbs_.empty()) {
            return "";
        }
        std::string text = std::to_string(limbs_.back());
        for (size_t index = limbs_.size() - 1; index-- > 0;) {
            const std::string limb = std::to_string(limbs_[index]);
            text.append(9 - limb.size(), '0');
            text += limb;
        }
        return text;
    }

private:
    static constexpr uint64_t kBase = 1000000000u;
    std::vector<uint32_t> limbs_;
};

ExactDecimal ExpandExactly(double magnitude) {
    ExactDecimal result;
    if (magnitude == 0.0) {
        return result;
    }
    int exponent = 0;
    const double mantissa = std::frexp(magnitude, &exponent);  // magnitude = mantissa x 2^exp
    uint64_t integer = static_cast<uint64_t>(std::ldexp(mantissa, 53));
    exponent -= 53;
    while (integer % 2 == 0) {
        integer /= 2;
        ++exponent;
    }
    BigDecimal value(integer);
    if (exponent >= 0) {
        for (int step = 0; step < exponent; ++step) {
            value.MultiplySmall(2);
        }
    } else {
        for (int step = 0; step < -exponent; ++step) {
            value.MultiplySmall(5);
        }
        result.fractionDigits = -exponent;
    }
    result.digits = value.ToString();
    return result;
}

// Rounds magnitude to `significant` digits, halves away from zero. Returns the digits
// (without trailing significance beyond `significant`) and, in pointPosition, how many of
// them stand before the decimal point (may be <= 0 or beyond the digit count).
std::string RoundToSignificant(double magnitude, int32_t significant, int32_t& pointPosition) {
    ExactDecimal exact = ExpandExactly(magnitude);
    std::string& digits = exact.digits;
    pointPosition = static_cast<int32_t>(digits.size()) - exact.fractionDigits;
    if (digits.empty()) {
        pointPosition = 0;
        return digits;
    }
    if (static_cast<int32_t>(digits.size()) > significant) {
        const bool roundUp = digits[static_cast<size_t>(significant)] >= '5';
        digits.resize(static_cast<size_t>(significant));
        if (roundUp) {
            size_t position = digits.size();
            while (position > 0 && digits[position - 1] == '9') {
                digits[position - 1] = '0';
                --position;
            }
            if (position == 0) {
                digits.insert(digits.begin(), '1');
                digits.pop_back();
                ++pointPosition;
            } else {
                ++digits[position - 1];
            }
        }
    }
    return digits;
}

// The magnitude of a packed decimal, correctly rounded, infinity beyond a double's range.
// Leading zeros are skipped; more significant digits than a double's range and the largest
// scale allow make it infinite without reading them all.
double ExactDecimalToDouble(const uint8_t* value, const DecimalWidth& width) {
    constexpr int32_t kMostDigits = 309 + 128;  // 10^308 at the largest scale, and one more
    int32_t first = 0;
    while (first < width.digits && DecimalDigit(value, width, first) == 0) {
        ++first;
    }
    const int32_t significant = width.digits - first;
    if (significant == 0) {
        return 0.0;
    }
    if (significant > kMostDigits) {
        return std::numeric_limits<double>::infinity();
    }
    char text[kMostDigits + 8];
    size_t length = 0;
    for (int32_t index = first; index < width.digits; ++index) {
        const uint8_t digit = DecimalDigit(value, width, index);
        text[length++] = static_cast<char>('0' + (digit > 9 ? 9 : digit));
    }
    text[length++] = 'e';
    const auto written =
        std::to_chars(text + length, text + sizeof text, -static_cast<int>(width.fraction));
    double result = 0.0;
    const std::from_chars_result read = std::from_chars(text, written.ptr, result);
    if (read.ec == std::errc::result_out_of_range) {
        return std::numeric_limits<double>::infinity();
    }
    return result;
}

// A date text whose characters are digits where its carried fields are (the date part
// unless the span is time only, the time part unless it is date only), with a time of at
// most 23:59:59. Separators are not checked.
bool DateTextIsSound(const char* text, DateSpan span) {
    auto digits = [&](size_t start, size_t count) {
        for (size_t index = start; index < start + count; ++index) {
            if (text[index] < '0' || text[index] > '9') {
                return false;
            }
        }
        return true;
    };
    if (span != DateSpan::TimeOnly && !(digits(0, 4) && digits(5, 2) && digits(8, 2))) {
        return false;
    }
    if (span != DateSpan::DateOnly) {
        if (!(digits(11, 2) && digits(14, 2) && digits(17, 2) && digits(20, 6))) {
            return false;
        }
        const DateFields fields = ParseDateText(text);
        if (fields.hour > 23 || fields.minute > 59 || fields.second > 59) {
            return false;
        }
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------

double DecimalToDouble(const uint8_t* value, const DecimalWidth& width) {
    double result = 0.0;
    int32_t index = 0;
    for (; index + 4 <= width.digits; index += 4) {
        int32_t group = 0;
        for (int32_t offset = 0; offset < 4; ++offset) {
            group = group * 10 + DecimalDigit(value, width, index + offset);
        }
        result = result * 10000.0 + group;
    }
    static constexpr double kPowers[] = {1.0, 10.0, 100.0, 1000.0};
    static constexpr double kInverse[] = {1.0, 0.1, 0.01, 0.001};
    const int32_t rest = width.digits - index;
    if (rest > 0) {
        int32_t group = 0;
        for (int32_t offset = 0; offset < rest; ++offset) {
            group = group * 10 + DecimalDigit(value, width, index + offset);
        }
        result = result * kPowers[rest] + group;
    }
    for (int32_t places = width.fraction; places >= 4; places -= 4) {
        result *= 0.0001;
    }
    if (width.fraction % 4 != 0) {
        result *= kInverse[width.fraction % 4];
    }
    if (!std::isfinite(result)) {
        // The digits passed a double's range before the scale was divided out (up to 127
        // fraction digits): the value itself, correctly rounded, or infinity when even
        // that is out of range.
        result = ExactDecimalToDouble(value, width);
    }
    return DecimalIsNegative(value, width) ? -result : result;
}

std::optional<double> DateTextToDouble(const char* text, uint32_t width) {
    const DateSpan span = DecodeDateWidth(width);
    if (!DateTextIsSound(text, span)) {
        return std::nullopt;
    }
    const DateFields fields = ParseDateText(text);
    double result = 0.0;
    if (span != DateSpan::TimeOnly) {
        const std::optional<int32_t> dayNumber = DayNumberOfFields(fields);
        if (!dayNumber) {
            return std::nullopt;
        }
        result = *dayNumber;
    }
    if (span != DateSpan::DateOnly) {
        const int32_t seconds = fields.hour * 3600 + fields.minute * 60 + fields.second;
        result += seconds * (1.0 / 86400.0) + fields.microsecond * (1.0 / 86400000000.0);
    }
    return result;
}

bool DoubleToDateText(double value, char* out) {
    if (!std::isfinite(value) || value < 0.0 || value >= kLastDayNumber + 1.0) {
        return false;
    }
    const double whole = std::trunc(value);
    const int32_t dayNumber = static_cast<int32_t>(whole);
    DateFields fields;
    if (dayNumber != 0) {
        const std::optional<CivilDate> date = CivilFromDayNumber(dayNumber);
        if (!date) {
            return false;
        }
        fields.year = date->year;
        fields.month = date->month;
        fields.day = date->day;
    }
    const double daySeconds = (value - whole) * kSecondsPerDay;
    int32_t seconds = static_cast<int32_t>(daySeconds);
    int32_t microseconds = static_cast<int32_t>((daySeconds - seconds) * 1000000.0);
    // The fraction of the day is below 1, but keep the fields in range even if rounding
    // of the products says otherwise.
    seconds = seconds > 86399 ? 86399 : seconds;
    microseconds = microseconds > 999999 ? 999999 : microseconds;
    fields.hour = seconds / 3600;
    fields.minute = seconds / 60 % 60;
    fields.second = seconds % 60;
    fields.microsecond = microseconds;
    FormatDateText(fields, out, true);
    return true;
}

// ---------------------------------------------------------------------------------------

int16_t ToInt32(void* out,
                const void* source,
                int32_t /*sourceLength*/,
                int16_t sourceType,
                uint32_t sourceWidth) {
    const int16_t type = BaseType(sourceType);
    const uint16_t overflow = (static_cast<uint16_t>(sourceType) & k16BitTarget) != 0
                                  ? kMsgOverflowInt16
                                  : kMsgOverflowInt32;
    switch (type) {
        case kTypeChar:
        case kTypeVarChar:
            return 3;
        case kTypeDecimal: {
            const DecimalWidth width = DecodeDecimalWidth(sourceWidth);
            const auto* value = static_cast<const uint8_t*>(source);
            const int64_t magnitude = DecimalIntegerMagnitude(value, width, INT32_MAX);
            if (magnitude > INT32_MAX) {
                return Fail(overflow);
            }
            const int64_t result = DecimalIsNegative(value, width) ? -magnitude : magnitude;
            Write(out, static_cast<int32_t>(result));
            return 0;
        }
        case kTypeInt32:
            Write(out, Read<int32_t>(source));
            return 0;
        case kTypeInt16:
            Write(out, static_cast<int32_t>(Read<int16_t>(source)));
            return 0;
        case kTypeFloat32:
        case kTypeFloat64: {
            const double value = type == kTypeFloat32 ? Read<float>(source) : Read<double>(source);
            // Written so that NaN fails too.
            if (!(value <= 2147483647.0 && value >= -2147483648.0)) {
                return Fail(overflow);
            }
            Write(out, static_cast<int32_t>(value));
            return 0;
        }
        case kTypeDate: {
            int32_t dayNumber = 0;
            const DateSpan span = DecodeDateWidth(sourceWidth);
            if (!DateTextIsSound(static_cast<const char*>(source), span)) {
                return Fail(kMsgDateInvalid);
            }
            if (span != DateSpan::TimeOnly) {
                const std::optional<int32_t> number =
                    DayNumberOfFields(ParseDateText(static_cast<const char*>(source)));
                if (!number) {
                    return Fail(kMsgDateInvalid);
                }
                dayNumber = *number;
            }
            Write(out, dayNumber);
            return 0;
        }
        default:
            return 0;
    }
}

int16_t ToInt16(
    void* out, const void* source, int32_t sourceLength, int16_t sourceType, uint32_t sourceWidth) {
    const int16_t type = BaseType(sourceType);
    if (const std::optional<int16_t> answer = ScreenSource(type)) {
        return *answer;
    }
    int32_t wide = 0;
    const int16_t result =
        ToInt32(&wide, source, sourceLength,
                static_cast<int16_t>(static_cast<uint16_t>(type) | k16BitTarget), sourceWidth);
    if (result != 0) {
        return result;
    }
    if (wide < INT16_MIN || wide > INT16_MAX) {
        return Fail(kMsgOverflowInt16);
    }
    Write(out, static_cast<int16_t>(wide));
    return 0;
}

int16_t ToFloat64(void* out,
                  const void* source,
                  int32_t /*sourceLength*/,
                  int16_t sourceType,
                  uint32_t sourceWidth) {
    const int16_t type = BaseType(sourceType);
    if (const std::optional<int16_t> answer = ScreenSource(type)) {
        return *answer;
    }
    double value = 0.0;
    if (!SourceAsDouble(source, type, sourceWidth, value)) {
        return Fail(kMsgDateInvalid);
    }
    // Only a packed decimal can leave a double's range (a float source is copied as it is).
    if (type == kTypeDecimal && !std::isfinite(value)) {
        return Fail(kMsgExponentTooLarge);
    }
    Write(out, value);
    return 0;
}

int16_t ToFloat32(
    void* out, const void* source, int32_t sourceLength, int16_t sourceType, uint32_t sourceWidth) {
    const int16_t type = BaseType(sourceType);
    if (const std::optional<int16_t> answer = ScreenSource(type)) {
        return *answer;
    }
    (void)sourceLength;
    double value = 0.0;
    if (!SourceAsDouble(source, type, sourceWidth, value)) {
        return Fail(kMsgDateInvalid);
    }
    const double magnitude = std::fabs(value);
    // NaN fails the first test; infinities the second.
    if (!(magnitude == magnitude) || magnitude > 3.402823466E+38 ||
        (magnitude > 0.0 && magnitude < 1.175494351E-38)) {
        return Fail(kMsgOverflowFloat32);
    }
    Write(out, static_cast<float>(value));
    return 0;
}

int16_t ToDecimal(void* out,
                  uint32_t targetWidth,
                  const void* source,
                  int32_t /*sourceLength*/,
                  int16_t sourceType,
                  uint32_t sourceWidth) {
    const DecimalWidth target = DecodeDecimalWidth(targetWidth);
    auto* output = static_cast<uint8_t*>(out);
    std::memset(output, 0, target.ByteCount());
    const int16_t type = BaseType(sourceType);
    if (const std::optional<int16_t> answer = ScreenSource(type)) {
        return *answer;
    }
    const int32_t integerPositions = target.IntegerDigits();

    if (type == kTypeDecimal) {
        const DecimalWidth from = DecodeDecimalWidth(sourceWidth);
        const auto* value = static_cast<const uint8_t*>(source);
        const bool negative = DecimalIsNegative(value, from);
        // Leading source integer digits without a target position must be 0; a negative
        // value must leave the sign its position when the target reserves one.
        int32_t significant = from.IntegerDigits();
        for (int32_t index = 0; index < from.IntegerDigits(); ++index) {
            if (DecimalDigit(value, from, index) != 0) {
                break;
            }
            --significant;
        }
        if (significant > integerPositions ||
            (negative && target.signInWidth && significant == integerPositions)) {
            return Fail(kMsgOverflowDecimal);
        }
        // Target digit t has the place of source digit t + offset (points aligned).
        const int32_t offset = from.IntegerDigits() - integerPositions;
        for (int32_t position = 0; position < target.digits; ++position) {
            const int32_t index = position + offset;
            if (index >= 0 && index < from.digits) {
                SetDecimalDigit(output, target, position, DecimalDigit(value, from, index));
            }
        }
        SetDecimalSign(output, target, DecimalSign(value, from));
        return 0;
    }

    if (type == kTypeInt32 || type == kTypeInt16) {
        const int64_t value = type == kTypeInt32 ? Read<int32_t>(source) : Read<int16_t>(source);
        const bool negative = value < 0;
        uint64_t magnitude = static_cast<uint64_t>(negative ? -value : value);
        char digits[12];
        int32_t count = 0;
        while (magnitude != 0) {
            digits[count++] = static_cast<char>(magnitude % 10);
            magnitude /= 10;
        }
        if (count > integerPositions ||
            (count == integerPositions && negative && target.signInWidth)) {
            return Fail(kMsgOverflowDecimal);
        }
        for (int32_t place = 0; place < count; ++place) {
            SetDecimalDigit(output, target, integerPositions - 1 - place,
                            static_cast<uint8_t>(digits[place]));
        }
        SetDecimalSign(output, target, negative ? kSignNegative : kSignPositive);
        return 0;
    }

    // Floats and dates: round to N significant digits of the exact binary value.
    double value = 0.0;
    if (!SourceAsDouble(source, type, sourceWidth, value)) {
        return Fail(kMsgDateInvalid);
    }
    if (!std::isfinite(value)) {
        return Fail(kMsgOverflowDecimal);
    }
    const int32_t limit = type == kTypeFloat32 ? 8 : 16;
    int32_t significant = target.digits < limit ? target.digits : limit;
    significant = significant < 1 ? 1 : significant;
    const bool negative = value < 0.0;
    int32_t pointPosition = 0;
    const std::string digits = RoundToSignificant(std::fabs(value), significant, pointPosition);
    const int32_t integerDigits = pointPosition > 0 ? pointPosition : 0;
    if (integerDigits > integerPositions ||
        (integerDigits == integerPositions && negative && target.signInWidth)) {
        return Fail(kMsgOverflowDecimal);
    }
    // Target digit t has the place of digit t + offset of the rounded digit string.
    const int32_t offset = pointPosition - integerPositions;
    for (int32_t position = 0; position < target.digits; ++position) {
        const int64_t index = static_cast<int64_t>(position) + offset;
        if (index >= 0 && index < static_cast<int64_t>(digits.size())) {
            SetDecimalDigit(output, target, position,
                            static_cast<uint8_t>(digits[static_cast<size_t>(index)] - '0'));
        }
    }
    SetDecimalSign(output, target, negative ? kSignNegative : kSignPositive);
    return 0;
}

int16_t ToDate(void* out,
               const void* source,
               int32_t /*sourceLength*/,
               int16_t sourceType,
               uint32_t sourceWidth) {
    const int16_t type = BaseType(sourceType);
    auto* output = static_cast<char*>(out);
    switch (type) {
        case kTypeChar:
        case kTypeVarChar:
            return 3;
        case kTypeInt32:
        case kTypeInt16: {
            const int32_t dayNumber =
                type == kTypeInt32 ? Read<int32_t>(source) : Read<int16_t>(source);
            if (dayNumber == 0) {
                std::memcpy(output, kEmptyDateText, kDateTextLength + 1);
                return 0;
            }
            const std::optional<CivilDate> date = CivilFromDayNumber(dayNumber);
            if (!date) {
                return Fail(kMsgDateInvalid);
            }
            DateFields fields;
            fields.year = date->year;
            fields.month = date->month;
            fields.day = date->day;
            FormatDateText(fields, output, true);
            return 0;
        }
        case kTypeDecimal:
        case kTypeFloat32:
        case kTypeFloat64: {
            double value = 0.0;
            if (!SourceAsDouble(source, type, sourceWidth, value) ||
                !DoubleToDateText(value, output)) {
                return Fail(kMsgDateInvalid);
            }
            return 0;
        }
        case kTypeDate:
            std::memcpy(output, source, kDateTextLength);
            output[kDateTextLength] = '\0';
            return 0;
        default:
            return 0;
    }
}

}  // namespace krutil::convert
