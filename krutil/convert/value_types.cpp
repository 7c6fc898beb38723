// Layout arithmetic of the value types: decimal and date width descriptors, packed
// decimal nibbles, the date text fields and the storage size of a value.
#include "krutil/convert/value_types.h"

#include <cstring>

namespace krutil::convert {

// Turns width descriptors into layouts and moves digits, signs and date fields in and out of
// buffers the caller owns. For decimals DecodeDecimalWidth comes first: the digit and sign
// functions find their nibbles from its result, so a value must be read with the same width it was
// written with. Date texts are parsed and written at the same fixed offsets, and MaxLength tells
// how much room a value needs. No state is kept, and neither indexes nor buffer sizes are checked.
DecimalWidth DecodeDecimalWidth(uint32_t width) {
    DecimalWidth result;
    result.precision = static_cast<int32_t>(width & 0xFFFFu);
    // The signed 8-bit cast restores negative scales: 0xFE becomes -2.
    result.scale = static_cast<int8_t>((width >> 16) & 0xFFu);
    result.signInWidth = (width & kSignInWidth) != 0;
    if (result.scale < 0) {
        // Subtracting a negative scale adds digits: precision 5 with scale -2 stores 7 digits and
        // no fraction.
        result.digits = result.precision - result.scale;
        result.fraction = 0;
    } else {
        result.fraction = result.scale;
        // A scale above the precision makes every digit a fraction digit: precision 2 with scale 5
        // gives 5 digits and no integer positions.
        result.digits = result.precision < result.scale ? result.scale : result.precision;
    }
    return result;
}

uint32_t MakeDecimalWidth(int32_t precision, int32_t scale, bool signInWidth) {
    uint32_t width = static_cast<uint32_t>(precision) & 0xFFFFu;
    // Without the mask the sign bits of a negative scale would spill into the upper byte and set
    // kSignInWidth.
    width |= (static_cast<uint32_t>(scale) & 0xFFu) << 16;
    if (signInWidth) {
        width |= kSignInWidth;
    }
    return width;
}

namespace {

// Nibble position of digit `index`: when P is even an unused nibble leads.
size_t NibbleOf(const DecimalWidth& width, int32_t index) {
    // With P = 4, digit 0 is nibble 1, the low half of byte 0; with P = 5 it is nibble 0, the high
    // half.
    return static_cast<size_t>(index) + ((width.digits % 2 == 0) ? 1u : 0u);
}

}  // namespace

uint8_t DecimalDigit(const uint8_t* value, const DecimalWidth& width, int32_t index) {
    const size_t nibble = NibbleOf(width, index);
    const uint8_t byte = value[nibble / 2];
    return (nibble % 2 == 0) ? static_cast<uint8_t>(byte >> 4) : static_cast<uint8_t>(byte & 0xF);
}

// Changes one half of a byte and keeps the other, so digits and sign can be set in any order. The
// unused leading nibble of an even P is never written here, so the caller has to clear the buffer
// first.
void SetDecimalDigit(uint8_t* value, const DecimalWidth& width, int32_t index, uint8_t digit) {
    const size_t nibble = NibbleOf(width, index);
    uint8_t& byte = value[nibble / 2];
    digit &= 0xF;
    if (nibble % 2 == 0) {
        byte = static_cast<uint8_t>((byte & 0x0F) | (digit << 4));
    } else {
        byte = static_cast<uint8_t>((byte & 0xF0) | digit);
    }
}

uint8_t DecimalSign(const uint8_t* value, const DecimalWidth& width) {
    return static_cast<uint8_t>(value[width.ByteCount() - 1] & 0xF);
}

bool DecimalIsNegative(const uint8_t* value, const DecimalWidth& width) {
    return DecimalSign(value, width) == kSignNegative;
}

void SetDecimalSign(uint8_t* value, const DecimalWidth& width, uint8_t sign) {
    uint8_t& last = value[width.ByteCount() - 1];
    last = static_cast<uint8_t>((last & 0xF0) | (sign & 0xF));
}

DateSpan DecodeDateWidth(uint32_t width) {
    // Tested first because a time-only width also has a low word: kDateWidthTime carries 25 there
    // and would otherwise count as date and time.
    if ((width >> 16) != 0) {
        return DateSpan::TimeOnly;
    }
    if ((width & 0xFFFFu) < 10) {
        return DateSpan::DateOnly;
    }
    return DateSpan::DateAndTime;
}

namespace {

// A character that is not a digit still takes up a decimal place, so "1x" reads as 10.
int32_t ReadField(const char* text, size_t offset, size_t length) {
    int32_t value = 0;
    for (size_t position = offset; position < offset + length; ++position) {
        const char c = text[position];
        value = value * 10 + ((c >= '0' && c <= '9') ? c - '0' : 0);
    }
    return value;
}

void WriteField(char* out, size_t offset, size_t length, int32_t value) {
    // Widening before the negation keeps the smallest int32 from overflowing; a negative value is
    // written without its sign.
    uint32_t rest = static_cast<uint32_t>(value < 0 ? -static_cast<int64_t>(value) : value);
    // Fills from the last position backwards, so excess leading digits are dropped: 12345 in a
    // field of 4 is written as "2345".
    for (size_t position = offset + length; position > offset; --position) {
        out[position - 1] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
}

}  // namespace

DateFields ParseDateText(const char* text) {
    DateFields fields;
    fields.year = ReadField(text, 0, 4);
    fields.month = ReadField(text, 5, 2);
    fields.day = ReadField(text, 8, 2);
    fields.hour = ReadField(text, 11, 2);
    fields.minute = ReadField(text, 14, 2);
    fields.second = ReadField(text, 17, 2);
    fields.microsecond = ReadField(text, 20, 6);
    return fields;
}

void FormatDateText(const DateFields& fields, char* out, bool terminate) {
    // Copying the template first supplies the separators; the calls below overwrite only the digit
    // positions.
    std::memcpy(out, kEmptyDateText, kDateTextLength);
    WriteField(out, 0, 4, fields.year);
    WriteField(out, 5, 2, fields.month);
    WriteField(out, 8, 2, fields.day);
    WriteField(out, 11, 2, fields.hour);
    WriteField(out, 14, 2, fields.minute);
    WriteField(out, 17, 2, fields.second);
    WriteField(out, 20, 6, fields.microsecond);
    if (terminate) {
        out[kDateTextLength] = '\0';
    }
}

int32_t MaxLength(int16_t type, uint32_t width, bool terminator) {
    switch (BaseType(type)) {
        case kTypeChar:
        case kTypeVarChar: {
            // A text width is a length; keep the sum within the 32-bit result.
            const int64_t length = static_cast<int64_t>(width) + (terminator ? 1 : 0);
            // A width above INT32_MAX would turn negative in the cast, so it is capped.
            return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
        }
        case kTypeDecimal: {
            const DecimalWidth decimal = DecodeDecimalWidth(width);
            if (decimal.scale < 0) {
                return (decimal.precision - decimal.scale + 2) / 2;
            }
            if (decimal.scale > decimal.precision) {
                return decimal.scale;
            }
            return decimal.precision / 2 + 1;
        }
        case kTypeInt32:
        case kTypeFloat32:
            return 4;
        case kTypeInt16:
            return 2;
        case kTypeFloat64:
            return 8;
        case kTypeDate:
            return static_cast<int32_t>(kDateTextLength) + (terminator ? 1 : 0);
        default:
            return 0;
    }
}

}  // namespace krutil::convert
