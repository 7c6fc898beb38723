// Field values in their delivered forms.
#include "krdbf/frame/field_delivery.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/sql/dates.h"
#include "krutil.h"

namespace krdbf {

namespace {

bool AllBlank(const char* text, size_t length) {
    // Eight bytes at a time: most fields that are not blank show it in their first word.
    constexpr uint64_t kBlanks = 0x2020202020202020ull;
    size_t index = 0;
    for (; index + 8 <= length; index += 8) {
        uint64_t word = 0;
        std::memcpy(&word, text + index, sizeof word);
        if (word != kBlanks) {
            return false;
        }
    }
    for (; index < length; ++index) {
        if (text[index] != ' ') {
            return false;
        }
    }
    return true;
}

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A number whose point is not where the field's decimals put it: read through a format mask
// for the field's packed type, as any other number text would be. The mask is the general
// format under US conventions; it is written "[US]G", since the mask compiler accepts nothing
// after a general format within its section.
int32_t PackThroughMask(const FieldEntry& field, const char* text, uint8_t* out) {
    BcvMask mask{};
    int16_t error = BCVMSKCP(&mask, "[US]G", BCV_DECIMAL, PackedPrecision(field), 0, 0, 0);
    int32_t length = 0;
    if (error == 0) {
        error = BCVCHRTO(out, &length, text, field.length, &mask);
    }
    if (error == -2) {
        return kDeliveredNull;
    }
    if (error != 0) {
        int16_t code = 0;
        char message[512] = {};
        (void)BEUERGET(&code, message, sizeof message);
        RaiseError(kMsgConversion, message);
    }
    return length;
}

// Packs an N or F field: the text right-aligned, blanks and "-" as zero digits (the minus
// marking the number negative), a point skipped where the declared decimals put it, the
// digits two to a byte with the sign in the last half byte.
int32_t PackNumberText(const FieldEntry& field, const char* stored, uint8_t* out) {
    const size_t width = field.length;
    char text[256];
    size_t used = width;
    while (used > 0 && stored[used - 1] == ' ') {
        --used;
    }
    std::memset(text, ' ', width - used);
    std::memcpy(text + (width - used), stored, used);

    const size_t digitCount = field.decimals > 0 ? width - 1 : width;
    const size_t pointAt = width - field.decimals - 1;  // where the point belongs
    uint8_t digits[256];
    size_t count = 0;
    bool negative = false;
    for (size_t index = 0; index < width; ++index) {
        const char c = text[index];
        if (c >= '0' && c <= '9') {
            digits[count++] = static_cast<uint8_t>(c - '0');
        } else if (c == ' ') {
            digits[count++] = 0;
        } else if (c == '-') {
            negative = true;
            digits[count++] = 0;
        } else if (c == '.') {
            if (field.decimals == 0 || index != pointAt) {
                return PackThroughMask(field, stored, out);
            }
        } else {
            RaiseErrorId(kMsgBadDecimalFormat);
        }
        if (count > digitCount) {
            return PackThroughMask(field, stored, out);  // decimals declared, but no point
        }
    }
    if (count != digitCount) {
        return PackThroughMask(field, stored, out);  // the point stood elsewhere
    }
    // Right-aligned nibbles: the last digit in the high half of the last byte, the sign in
    // its low half, a leading zero half byte when the digit count is even.
    const size_t byteCount = digitCount / 2 + 1;
    std::memset(out, 0, byteCount);
    size_t nibble = byteCount * 2 - 1;  // index of the sign nibble
    auto put = [&](size_t at, uint8_t half) {
        uint8_t& byte = out[at / 2];
        byte =
            static_cast<uint8_t>(at % 2 == 0 ? (byte & 0x0F) | (half << 4) : (byte & 0xF0) | half);
    };
    put(nibble, negative ? 0x0D : 0x0C);
    for (size_t index = count; index-- > 0;) {
        put(--nibble, digits[index]);
    }
    return static_cast<int32_t>(byteCount);
}

// PackNumberText for the common field: digits, blanks and minus signs only, with the point
// exactly where the decimals put it once the text is right-aligned. Packs it in one pass from
// the right; any other text takes the general routine, with its fallback and its message.
int32_t PackNumber(const FieldEntry& field, const char* stored, uint8_t* out) {
    const size_t width = field.length;
    size_t used = width;
    while (used > 0 && stored[used - 1] == ' ') {
        --used;
    }
    const size_t shift = width - used;  // the text moves right by the trailing blanks
    if (field.decimals > 0 && (field.decimals >= width || width - field.decimals - 1 < shift ||
                               stored[width - field.decimals - 1 - shift] != '.')) {
        return PackNumberText(field, stored, out);  // no point, or none where it belongs
    }
    const size_t pointAt = width - field.decimals - 1;
    const size_t digitCount = field.decimals > 0 ? width - 1 : width;
    const size_t byteCount = digitCount / 2 + 1;
    uint8_t* bytes = out;
    std::memset(bytes, 0, byteCount);
    size_t nibble = byteCount * 2 - 1;  // the sign's
    bool negative = false;
    for (size_t index = used; index-- > 0;) {
        const char c = stored[index];
        if (c == '.' && field.decimals > 0 && index + shift == pointAt) {
            continue;
        }
        uint8_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint8_t>(c - '0');
        } else if (c == '-') {
            negative = true;
        } else if (c != ' ') {
            return PackNumberText(field, stored, out);
        }
        --nibble;
        bytes[nibble / 2] |= static_cast<uint8_t>(nibble % 2 == 0 ? digit << 4 : digit);
    }
    bytes[byteCount - 1] |= negative ? 0x0D : 0x0C;
    return static_cast<int32_t>(byteCount);
}

int32_t DeliverDate(const char* stored, uint8_t* out) {
    const double day = sql::DateFromField(std::string_view(stored, 8));
    if (stored[0] == ' ' || day == sql::kBlankDate) {
        return kDeliveredNull;  // blank, or not a date at all
    }
    char* text = reinterpret_cast<char*>(out);
    std::memcpy(text, stored, 4);
    text[4] = '-';
    std::memcpy(text + 5, stored + 4, 2);
    text[7] = '-';
    std::memcpy(text + 8, stored + 6, 2);
    std::memcpy(text + 10, " 00:00:00.000000", 16);
    return kDeliveredDateLength;
}

}  // namespace

uint32_t PackedPrecision(const FieldEntry& field) {
    const uint32_t digits = field.decimals > 0 ? field.length - 1u : field.length;
    return (digits & 0xFFFF) | (static_cast<uint32_t>(field.decimals) << 16) | 0x80000000u;
}

size_t DeliveredRoom(const FieldEntry& field) {
    switch (field.type) {
        case 'C':
            return field.length;
        case 'D':
            return kDeliveredDateLength;
        case 'N':
        case 'F': {
            // As the packed type's storage size has it: a scale beyond the digits counts.
            const size_t digits = field.decimals > 0 ? field.length - 1u : field.length;
            return std::max<size_t>(digits / 2 + 1, field.decimals);
        }
        case 'L':
            return 2;
        default:
            return 0;
    }
}

int32_t DeliverField(const FieldEntry& field,
                     const char* stored,
                     const char logicalLetters[4],
                     uint8_t* out) {
    if (field.length == 0 || AllBlank(stored, field.length)) {
        return kDeliveredNull;
    }
    switch (field.type) {
        case 'C':
            std::memcpy(out, stored, field.length);
            return field.length;
        case 'D':
            return field.length >= 8 ? DeliverDate(stored, out) : kDeliveredNull;
        case 'N':
        case 'F':
            return PackNumber(field, stored, out);
        case 'L': {
            const char letter = UpperAscii(stored[0]);
            const bool truth =
                letter == UpperAscii(logicalLetters[1]) || letter == UpperAscii(logicalLetters[3]);
            const int16_t number = truth ? 1 : 0;
            std::memcpy(out, &number, sizeof number);
            return 2;
        }
        default:
            return kDeliveredNull;
    }
}

}  // namespace krdbf
