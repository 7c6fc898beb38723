// Column values out of record buffers: C, N, F, D, L and M fields in both modes.
#include "krdbf/sql/field_values.h"

#include <cstring>
#include <string>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/sql/dates.h"
#include "krdbf/sql/numbers.h"
#include "krdbf/storage/table_file.h"

namespace krdbf::sql {
namespace {

// The layout other than "digits.decimals": [-] digits [. digits] and trailing blanks.
double ReadLooseNumber(const char* text, size_t length, const char* field, size_t fieldLength) {
    // The text starts behind the leading blanks that ReadNumericField skipped, while field is the
    // whole field and serves only as the text of the error.
    size_t at = 0;
    bool negative = false;
    if (at < length && text[at] == '-') {
        negative = true;
        ++at;
    }
    double value = 0.0;
    double scale = 0.0;
    bool digits = false;
    bool point = false;
    for (; at < length && text[at] != ' '; ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            digits = true;
            if (point) {
                // Each decimal digit weighs a tenth of the one before: "12.5" holds 12 at the
                // point, then scale falls from 1.0 to 0.1 and the 5 adds 0.5.
                scale *= 0.1;
                value += (c - '0') * scale;
            } else {
                value = value * 10.0 + (c - '0');
            }
        } else if (c == '.' && !point) {
            point = true;
            scale = 1.0;
        } else {
            // Stopping here leaves at short of length, which raises 3950 below: "1-2.5" stops at
            // the "-" with at 1 of 5, and a second "." ends the number the same way.
            break;
        }
    }
    while (at < length && text[at] == ' ') {
        ++at;
    }
    // A lone "-" or "." gets through the loop without a digit, and "12 5" leaves at on the 5
    // behind the blank; both are refused.
    if (!digits || at != length) {
        RaiseError(kMsgConversion, std::string(field, fieldLength));
    }
    // "-0" gives plain 0, so no negative zero leaves this function.
    return negative && value != 0.0 ? -value : value;
}

}  // namespace

bool ReadNumericField(const char* characters, size_t length, uint8_t decimals, double* value) {
    size_t start = 0;
    while (start < length && characters[start] == ' ') {
        ++start;
    }
    // A field of length 0 counts as blank too. *value stays untouched here, so callers that go on
    // with a blank field set it to 0 first.
    if (start == length) {
        return false;
    }
    if (decimals == 0 && ReadPlainInteger(characters, length, value)) {
        return true;
    }
    // A field with decimals starts as irregular, so one without a "." goes to ReadLooseNumber.
    bool regular = decimals == 0;
    for (size_t at = start; at < length; ++at) {
        const char c = characters[at];
        if (c == '.') {
            if (decimals == 0) {
                RaiseErrorId(kMsgBadDecimalFormat);
            }
            // With length 8 and 2 decimals, "  -12.50" has its "." at 5 and 8 - 5 - 1 = 2 is
            // regular; "  12.5  " has it at 4, and 3 places left make it loose.
            regular = length - at - 1 == decimals;
        } else if ((c < '0' || c > '9') && c != ' ' && c != '-') {
            RaiseErrorId(kMsgBadDecimalFormat);
        }
    }
    const char* text = characters + start;
    const size_t textLength = length - start;
    if (!regular) {
        *value = ReadLooseNumber(text, textLength, characters, length);
        return true;
    }
    *value = TextToNumber(std::string_view(text, textLength));
    return true;
}

bool ReadNumberValue(
    char type, const char* characters, size_t length, uint8_t decimals, bool ansi, double* value) {
    if (type == 'D') {
        *value = DateFromField(std::string_view(characters, length));
        // The blank date is stored even when the result is false.
        return !ansi || *value != kBlankDate;
    }
    *value = 0.0;
    // The field is read before the mode is looked at, so bad characters raise in both modes and a
    // blank dBASE field keeps the 0 set above.
    return ReadNumericField(characters, length, decimals, value) || !ansi;
}

bool LogicalFieldIsTrue(char c, const EvalSettings& settings) {
    return c == settings.logicalLetters[1] || c == settings.logicalLetters[3];
}

void PushFieldValue(ValueStack& stack,
                    const TableDescriptor& table,
                    const FieldEntry& field,
                    const char* record,
                    bool ansi,
                    const EvalSettings& settings) {
    if (stack.end() > kOperandPushLimit) {
        RaiseStackOverflow();
    }
    const char* characters = record + field.offset;
    switch (field.type) {
        case 'C': {
            // The characters up to the field's end or a zero byte, copied in one pass.
            uint8_t* at = stack.Push(kValueString, field.length + 1u, 0);
            // The entry is pushed with room for the whole field and cut to the characters found by
            // ReplaceString below.
            size_t length = 0;
            // Eight bytes at a time while none of them is zero.
            while (length + 8 <= field.length) {
                uint64_t word;
                std::memcpy(&word, characters + length, 8);
                // A byte of 0x00 less 1 becomes 0xFF and keeps its high bit in the mask; 0x41
                // gives 0x40, and 0xE4 is masked out by ~word. A borrow can mark a higher byte
                // wrongly, but only above a real zero.
                if (((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0) {
                    break;
                }
                std::memcpy(at + length, &word, 8);
                length += 8;
            }
            // This loop finds the exact place of the zero in the word that stopped the fast loop,
            // and copies the last bytes when fewer than eight remain.
            while (length < field.length && characters[length] != '\0') {
                at[length] = static_cast<uint8_t>(characters[length]);
                ++length;
            }
            stack.ReplaceString(1, length);
            return;
        }
        case 'N':
        case 'F': {
            double value = 0.0;
            if (!ReadNumericField(characters, field.length, field.decimals, &value) && ansi) {
                stack.PushMark(kValueNull);
                return;
            }
            stack.PushDouble(kValueNumber, value);
            return;
        }
        case 'D': {
            const double date = DateFromField(std::string_view(characters, field.length));
            if (ansi && date == kBlankDate) {
                stack.PushMark(kValueNull);
                return;
            }
            stack.PushDouble(kValueDate, date);
            return;
        }
        case 'L': {
            // A field of length 0 counts as blank, so no byte behind it is read.
            const char c = field.length == 0 ? ' ' : characters[0];
            if (ansi && (c == ' ' || c == '\0')) {
                stack.PushMark(kValueNull);
                return;
            }
            stack.PushLogical(LogicalFieldIsTrue(c, settings));
            return;
        }
        case 'M': {
            // The reader writes straight into the stack entry, so the full buffer is reserved
            // before the memo's length is known.
            uint8_t* out = stack.Push(kValueString, kStringBufferSize, 0);
            size_t length = 0;
            // Without a reader the result is an empty string, not NULL, in ANSI mode as well.
            if (settings.memo != nullptr) {
                length =
                    settings.memo->ReadMemo(table, field, characters, reinterpret_cast<char*>(out));
                if (length > kMaxStringLength) {
                    length = kMaxStringLength;
                }
            }
            stack.ReplaceString(1, length);
            return;
        }
        default:
            // A type the table layer does not keep: read as its characters.
            stack.PushString(characters, field.length);
            return;
    }
}

}  // namespace krdbf::sql
