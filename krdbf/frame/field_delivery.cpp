// Field values in their delivered forms.
#include "krdbf/frame/field_delivery.h"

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
void PackThroughMask(const FieldEntry& field, const char* text, DeliveredValue& value) {
    BcvMask mask{};
    int16_t error = BCVMSKCP(&mask, "[US]G", BCV_DECIMAL, PackedPrecision(field), 0, 0, 0);
    int32_t length = 0;
    if (error == 0) {
        error = BCVCHRTO(value.bytes.data(), &length, text, field.length, &mask);
    }
    if (error == -2) {
        value.length = kDeliveredNull;
        return;
    }
    if (error != 0) {
        int16_t code = 0;
        char message[512] = {};
        (void)BEUERGET(&code, message, sizeof message);
        RaiseError(kMsgConversion, message);
    }
    value.length = length;
}

// Packs an N or F field: the text right-aligned, blanks and "-" as zero digits (the minus
// marking the number negative), a point skipped where the declared decimals put it, the
// digits two to a byte with the sign in the last half byte.
void PackNumberText(const FieldEntry& field, const char* stored, DeliveredValue& value) {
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
                PackThroughMask(field, stored, value);
                return;
            }
        } else {
            RaiseErrorId(kMsgBadDecimalFormat);
        }
        if (count > digitCount) {
            PackThroughMask(field, stored, value);  // decimals declared, but no point
            return;
        }
    }
    if (count != digitCount) {
        PackThroughMask(field, stored, value);  // the point stood elsewhere
        return;
    }
    // Right-aligned nibbles: the last digit in the high half of the last byte, the sign in
    // its low half, a leading zero half byte when the digit count is even.
    const size_t byteCount = digitCount / 2 + 1;
    std::memset(value.bytes.data(), 0, byteCount);
    size_t nibble = byteCount * 2 - 1;  // index of the sign nibble
    auto put = [&](size_t at, uint8_t half) {
        uint8_t& byte = value.bytes[at / 2];
        byte =
            static_cast<uint8_t>(at % 2 == 0 ? (byte & 0x0F) | (half << 4) : (byte & 0xF0) | half);
    };
    put(nibble, negative ? 0x0D : 0x0C);
    for (size_t index = count; index-- > 0;) {
        put(--nibble, digits[index]);
    }
    value.length = static_cast<int32_t>(byteCount);
}

// PackNumberText for the common field: digits, blanks and minus signs only, with the point
// exactly where the decimals put it once the text is right-aligned. Packs it in one pass from
// the right; any other text takes the general routine, with its fallback and its message.
void PackNumber(const FieldEntry& field, const char* stored, DeliveredValue& value) {
    const size_t width = field.length;
    size_t used = width;
    while (used > 0 && stored[used - 1] == ' ') {
        --used;
    }
    const size_t shift = width - used;  // the text moves right by the trailing blanks
    if (field.decimals > 0 && (field.decimals >= width || width - field.decimals - 1 < shift ||
                               stored[width - field.decimals - 1 - shift] != '.')) {
        PackNumberText(field, stored, value);  // no point, or none where it belongs
        return;
    }
    const size_t pointAt = width - field.decimals - 1;
    const size_t digitCount = field.decimals > 0 ? width - 1 : width;
    const size_t byteCount = digitCount / 2 + 1;
    uint8_t* bytes = value.bytes.data();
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
            PackNumberText(field, stored, value);
            return;
        }
        --nibble;
        bytes[nibble / 2] |= static_cast<uint8_t>(nibble % 2 == 0 ? digit << 4 : digit);
    }
    bytes[byteCount - 1] |= negative ? 0x0D : 0x0C;
    value.length = static_cast<int32_t>(byteCount);
}

void DeliverDate(const char* stored, DeliveredValue& value) {
    const double day = sql::DateFromField(std::string_view(stored, 8));
    if (stored[0] == ' ' || day == sql::kBlankDate) {
        value.length = kDeliveredNull;  // blank, or not a date at all
        return;
    }
    char* out = reinterpret_cast<char*>(value.bytes.data());
    std::memcpy(out, stored, 4);
    out[4] = '-';
    std::memcpy(out + 5, stored + 4, 2);
    out[7] = '-';
    std::memcpy(out + 8, stored + 6, 2);
    std::memcpy(out + 10, " 00:00:00.000000", 16);
    value.length = kDeliveredDateLength;
}

}  // namespace

uint32_t PackedPrecision(const FieldEntry& field) {
    const uint32_t digits = field.decimals > 0 ? field.length - 1u : field.length;
    return (digits & 0xFFFF) | (static_cast<uint32_t>(field.decimals) << 16) | 0x80000000u;
}

void DeliverField(const FieldEntry& field,
                  const char* stored,
                  const char logicalLetters[4],
                  DeliveredValue& value) {
    value.length = kDeliveredNull;
    if (field.length == 0 || AllBlank(stored, field.length)) {
        return;
    }
    switch (field.type) {
        case 'C':
            std::memcpy(value.bytes.data(), stored, field.length);
            value.length = field.length;
            return;
        case 'D':
            if (field.length >= 8) {
                DeliverDate(stored, value);
            }
            return;
        case 'N':
        case 'F':
            PackNumber(field, stored, value);
            return;
        case 'L': {
            const char letter = UpperAscii(stored[0]);
            const bool truth =
                letter == UpperAscii(logicalLetters[1]) || letter == UpperAscii(logicalLetters[3]);
            const int16_t number = truth ? 1 : 0;
            std::memcpy(value.bytes.data(), &number, sizeof number);
            value.length = 2;
            return;
        }
        default:
            return;
    }
}

}  // namespace krdbf
